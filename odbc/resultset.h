#pragma once

#include "odbc/types.h"
#include "odbc/variant.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace odbc {

// Description of one result column and how its values are fetched and held.
struct ColumnInfo
{
    // How a value is fetched and held.
    enum class Kind : uint8_t
    {
        Integer,  // 64-bit integer cell
        Real,     // double cell
        Boolean,  // 0 or 1 cell
        DateTime, // OLE date cell
        Time,     // OLE date cell (day 0)
        Decimal,  // Decimal bytes in the block arena
        Currency, // 1/10000 units in the cell
        Text,     // Windows-1252 bytes in the block arena
        Other     // only NULL or not: reads as empty
    };

    std::string name;
    std::string typeName; // the driver's name of the type
    DataTypeEnum type = adEmpty;
    VarType varType = VT_EMPTY;
    Kind kind = Kind::Other;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    // Fetch binding: C type and bytes per value.
    SQLSMALLINT cType = 0;
    SQLLEN bufferBytes = 0;
    // Too long to bind in row arrays: read piece by piece with SQLGetData.
    bool longData = false;
};

// The rows of one query, read to the end when it is built (a client-side static cursor).
// Rows are fetched in blocks with row arrays and kept per block: one fixed-width cell and one
// status byte per value, and one arena holding the text and decimals of the block.
class ResultSet
{
public:
    // Most rows one fetch asks for when no block size is given.
    static constexpr std::size_t kMaxBlockRows = 1024;
    // Bytes of fetch buffers a block may use when no block size is given.
    static constexpr std::size_t kFetchBudget = 4u << 20;
    // Longest text column bound in row arrays, in characters.
    static constexpr SQLULEN kMaxBoundChars = 32768;

    ResultSet() = default;

    // Describes the columns of the executed statement and fetches every row. blockRows 0 sizes
    // the blocks by kFetchBudget. Throws ComError (without Errors) when a fetch fails; the caller
    // adds the statement's diagnostics.
    static ResultSet Read(SQLHSTMT statement, std::size_t blockRows);

    std::size_t ColumnCount() const noexcept { return columns_.size(); }
    const ColumnInfo& Column(std::size_t index) const { return columns_[index]; }
    std::size_t RowCount() const noexcept { return rowCount_; }

    // Value and ADO status of a cell; row must be below RowCount().
    Variant Value(std::size_t row, std::size_t column) const;
    FieldStatusEnum Status(std::size_t row, std::size_t column) const;

    // Bytes held for the rows (cells, statuses and arenas).
    std::size_t MemoryBytes() const noexcept;

private:
    struct Block
    {
        std::size_t firstRow = 0;
        std::size_t rows = 0;
        std::unique_ptr<uint64_t[]> cells; // column-major: column * rows + row
        std::unique_ptr<uint8_t[]> status; // FieldStatusEnum per cell
        std::unique_ptr<char[]> arena;
        std::size_t arenaBytes = 0;
    };

    const Block& BlockOf(std::size_t row) const;

    std::vector<ColumnInfo> columns_;
    std::vector<Block> blocks_;
    std::size_t rowCount_ = 0;
    // Rows of every block but the last when they are all alike (the usual case), else 0.
    std::size_t uniformRows_ = 0;

    friend class BlockReader;
};

} // namespace odbc
