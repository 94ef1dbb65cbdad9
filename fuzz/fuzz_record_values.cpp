// The record set's conversions of fetched values, fed the buffers a driver would leave: columns of every
// type family with any bytes, lengths and NULL markers, including values cut to the buffer and lengths
// no driver should report. Every cell is read back (owned and borrowed) and through the conversions the
// data access uses; text must match the Windows-1252 conversion of what the buffer held.
#include "dataaccess/variantconversion.h"
#include "foundation/cp1252.h"
#include "fuzz/fuzzinput.h"
#include "odbc/error.h"
#include "odbc/resultset.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

using odbc::ColumnInfo;
using odbc::ResultSet;
using K = ColumnInfo::Kind;

struct Family
{
    SQLSMALLINT sqlType;
    const char* typeName;
    K kind;
    odbc::VarType varType;
    SQLSMALLINT cType;
};

// The record set's own mapping of the ODBC types it meets.
const Family kFamilies[] = {
    {SQL_BIT, "bool", K::Boolean, odbc::VT_BOOL, SQL_C_BIT},
    {SQL_TINYINT, "int1", K::Integer, odbc::VT_I1, SQL_C_SBIGINT},
    {SQL_TINYINT, "uint1", K::Integer, odbc::VT_UI1, SQL_C_SBIGINT},
    {SQL_SMALLINT, "int2", K::Integer, odbc::VT_I2, SQL_C_SBIGINT},
    {SQL_SMALLINT, "uint2", K::Integer, odbc::VT_UI2, SQL_C_SBIGINT},
    {SQL_INTEGER, "int4", K::Integer, odbc::VT_I4, SQL_C_SBIGINT},
    {SQL_INTEGER, "uint4", K::Integer, odbc::VT_UI4, SQL_C_SBIGINT},
    {SQL_BIGINT, "int8", K::Integer, odbc::VT_I8, SQL_C_SBIGINT},
    {SQL_BIGINT, "uint8", K::Integer, odbc::VT_UI8, SQL_C_UBIGINT},
    {SQL_REAL, "float4", K::Real, odbc::VT_R4, SQL_C_DOUBLE},
    {SQL_DOUBLE, "float8", K::Real, odbc::VT_R8, SQL_C_DOUBLE},
    {SQL_NUMERIC, "numeric", K::Decimal, odbc::VT_DECIMAL, SQL_C_CHAR},
    {SQL_DECIMAL, "money", K::Currency, odbc::VT_CY, SQL_C_CHAR},
    {SQL_TYPE_DATE, "date", K::DateTime, odbc::VT_DATE, SQL_C_TYPE_TIMESTAMP},
    {SQL_TYPE_TIMESTAMP, "timestamp", K::DateTime, odbc::VT_DATE, SQL_C_TYPE_TIMESTAMP},
    {SQL_TYPE_TIME, "time", K::Time, odbc::VT_DATE, SQL_C_TYPE_TIME},
    {SQL_WVARCHAR, "varchar", K::Text, odbc::VT_BSTR, SQL_C_WCHAR},
    {SQL_WCHAR, "char", K::Text, odbc::VT_BSTR, SQL_C_WCHAR},
    {SQL_GUID, "uuid", K::Other, odbc::VT_EMPTY, SQL_C_CHAR},
};

// Buffer bytes per value, as the record set sizes them when it describes a column.
SQLLEN BufferBytes(K kind, SQLULEN columnSize)
{
    switch (kind) {
    case K::Integer:
    case K::Real:
        return 8;
    case K::Boolean:
        return 1;
    case K::DateTime:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case K::Time:
        return sizeof(SQL_TIME_STRUCT);
    case K::Decimal:
    case K::Currency:
        return static_cast<SQLLEN>(std::clamp<SQLULEN>(columnSize + columnSize / 3 + 8, 48, 96));
    case K::Text:
        return static_cast<SQLLEN>((columnSize + 1) * sizeof(SQLWCHAR));
    case K::Other:
        return 8;
    }
    return 8;
}

// A length or NULL marker: mostly plausible, sometimes what no driver should say.
SQLLEN ReadIndicator(FuzzInput& input, SQLLEN bufferBytes)
{
    switch (input.Pick(8)) {
    case 0:
        return SQL_NULL_DATA;
    case 1:
        return SQL_NO_TOTAL;
    case 2:
        return input.Value<int32_t>();
    case 3:
        return bufferBytes + input.Byte(); // longer than the buffer: cut
    default:
        return bufferBytes <= 1 ? bufferBytes : static_cast<SQLLEN>(input.Byte()) % bufferBytes;
    }
}

void CheckText(const ResultSet::FetchedColumn& fetched, std::size_t row, const odbc::Variant& value)
{
    const SQLLEN indicator = fetched.indicators[row];
    const std::size_t room = static_cast<std::size_t>(fetched.column.bufferBytes) / sizeof(SQLWCHAR) - 1;
    const bool cut = indicator == SQL_NO_TOTAL || indicator < 0 ||
                     static_cast<std::size_t>(indicator) > room * sizeof(SQLWCHAR);
    const std::size_t units = cut ? room : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
    std::u16string wide(units, u'\0');
    std::memcpy(wide.data(),
                fetched.values.data() + row * static_cast<std::size_t>(fetched.column.bufferBytes),
                units * sizeof(char16_t));
    FUZZ_REQUIRE(value.TextValue() == cp1252::FromUtf16(wide));
}

void CheckCell(const ResultSet& result, const ResultSet::FetchedColumn& fetched, std::size_t row,
               std::size_t column)
{
    odbc::Variant owned;
    odbc::Variant borrowed;
    try {
        owned = result.Value(row, column, false);
        borrowed = result.Value(row, column, true);
    } catch (const odbc::ComError&) {
        // Only a value that failed to convert may refuse to be read.
        const odbc::FieldStatusEnum status = result.Status(row, column);
        FUZZ_REQUIRE(status != odbc::adFieldOK && status != odbc::adFieldTruncated &&
                     status != odbc::adFieldIsNull);
        return;
    }
    // The same value either way (bit for bit: a driver may deliver a NaN).
    FUZZ_REQUIRE(owned.Type() == borrowed.Type() &&
                 (owned == borrowed ||
                  std::bit_cast<uint64_t>(owned.Real()) == std::bit_cast<uint64_t>(borrowed.Real())));
    const SQLLEN indicator = fetched.indicators[row];
    if (indicator == SQL_NULL_DATA) {
        FUZZ_REQUIRE(owned.IsNull());
    } else if (fetched.column.kind == K::Other) {
        FUZZ_REQUIRE(owned.IsEmpty());
    } else {
        FUZZ_REQUIRE(owned.Type() == fetched.column.varType);
    }
    const std::byte* cell = reinterpret_cast<const std::byte*>(fetched.values.data()) +
                            row * static_cast<std::size_t>(fetched.column.bufferBytes);
    if (indicator != SQL_NULL_DATA) {
        switch (fetched.column.kind) {
        case K::Text:
            CheckText(fetched, row, owned);
            break;
        case K::Integer: {
            int64_t raw = 0;
            std::memcpy(&raw, cell, sizeof raw);
            const uint64_t mask =
                owned.Type() == odbc::VT_I8 || owned.Type() == odbc::VT_UI8
                    ? ~uint64_t{0}
                    : (owned.Type() == odbc::VT_I4 || owned.Type() == odbc::VT_UI4
                           ? 0xFFFFFFFFu
                           : (owned.Type() == odbc::VT_I2 || owned.Type() == odbc::VT_UI2 ? 0xFFFFu : 0xFFu));
            FUZZ_REQUIRE((owned.UInt() & mask) == (static_cast<uint64_t>(raw) & mask));
            break;
        }
        case K::Boolean:
            FUZZ_REQUIRE(owned.BoolValue() == (static_cast<unsigned char>(fetched.values[row]) != 0));
            break;
        default:
            break;
        }
    }
    // Whatever the value, every conversion of the data access gives an answer.
    const XString text = VariantConversion::Text(owned);
    (void)VariantConversion::Int(owned);
    (void)VariantConversion::Float(owned);
    (void)VariantConversion::Double(owned);
    (void)VariantConversion::Bool(owned);
    const XDate date = VariantConversion::Date(owned);
    const XTime time = VariantConversion::Time(owned);
    const XDateTime moment = VariantConversion::DateTime(owned);
    FUZZ_REQUIRE(date.IsNone() || date.Day() >= 0);
    FUZZ_REQUIRE(time.IsNone() || (time.Milliseconds() >= 0 && time.Milliseconds() < XTime::MsPerDay));
    (void)moment.Format("mm/dd/yyyy HH:NN:SS AA");
    if (owned.Type() == odbc::VT_BSTR) {
        FUZZ_REQUIRE(text.View() == owned.TextValue());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::size_t columnCount = 1 + input.Pick(6);
    const std::size_t rows = 1 + input.Pick(8);
    std::vector<ResultSet::FetchedColumn> columns(columnCount);
    for (ResultSet::FetchedColumn& fetched : columns) {
        const Family& family = kFamilies[input.Pick(std::size(kFamilies))];
        ColumnInfo& column = fetched.column;
        column.name = "C";
        column.typeName = family.typeName;
        column.sqlType = family.sqlType;
        column.kind = family.kind;
        column.varType = family.varType;
        column.cType = family.cType;
        column.columnSize = 1 + input.Byte() % 64;
        column.bufferBytes = BufferBytes(family.kind, column.columnSize);
        const std::size_t bytes = static_cast<std::size_t>(column.bufferBytes);
        fetched.values.resize(rows * bytes);
        for (std::size_t r = 0; r < rows; ++r) {
            fetched.indicators.push_back(ReadIndicator(input, column.bufferBytes));
            // A driver writes a value and, for text, its terminator; the rest of the buffer is stale.
            const std::string value = input.Bytes(std::min<std::size_t>(bytes, 1 + input.Pick(bytes)));
            std::memcpy(fetched.values.data() + r * bytes, value.data(), value.size());
        }
    }

    ResultSet result;
    try {
        result = ResultSet::FromFetchedBlock(columns, rows);
    } catch (const odbc::ComError&) {
        return 0; // a block too large for the arena
    }
    FUZZ_REQUIRE(result.RowCount() == rows && result.ColumnCount() == columnCount);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columnCount; ++c) {
            CheckCell(result, columns[c], r, c);
        }
    }
    return 0;
}
