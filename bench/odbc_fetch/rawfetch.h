#pragma once

// The least a program can do to read a query over ODBC: one statement, columns bound in
// column-wise row arrays with the same C types as the record set, values touched but kept
// nowhere. Shared by the fetch and the engine benchmarks.

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace bench {

inline bool Ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

[[noreturn]] inline void Fail(SQLSMALLINT type, SQLHANDLE handle, const char* what)
{
    SQLCHAR state[6] = {};
    SQLCHAR message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s failed: %s %s\n", what, state, message);
    std::exit(1);
}

// One ODBC connection for the whole program, closed at the end of its scope; exits on failure.
class RawConnection
{
public:
    explicit RawConnection(const char* connectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        if (!Ok(SQLDriverConnect(dbc_, nullptr,
                                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString)), SQL_NTS,
                                 nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
            Fail(SQL_HANDLE_DBC, dbc_, "connect");
        }
    }
    ~RawConnection()
    {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    SQLHDBC Handle() const noexcept { return dbc_; }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

// Runs the statement on the connection and reads every row; returns the rows, adds the bytes of
// the values to touched.
inline long long RawFetch(SQLHDBC dbc, const char* sql, long long& touched)
{
    struct Column
    {
        SQLSMALLINT cType = SQL_C_CHAR;
        SQLLEN width = 0;
        std::unique_ptr<char[]> data;
        std::unique_ptr<SQLLEN[]> indicators;
    };
    constexpr SQLULEN kRows = 1024;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!Ok(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
        Fail(SQL_HANDLE_STMT, stmt, "execute");
    }

    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    std::vector<Column> columns(static_cast<std::size_t>(count));
    for (SQLSMALLINT c = 0; c < count; ++c) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c + 1), nullptr, 0, nullptr, &type, &size, &digits,
                       &nullable);
        Column& column = columns[static_cast<std::size_t>(c)];
        switch (type) {
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_TINYINT:
            column.cType = SQL_C_SBIGINT;
            column.width = 8;
            break;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            column.cType = SQL_C_DOUBLE;
            column.width = 8;
            break;
        case SQL_BIT:
            column.cType = SQL_C_BIT;
            column.width = 1;
            break;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
            column.cType = SQL_C_TYPE_TIMESTAMP;
            column.width = sizeof(SQL_TIMESTAMP_STRUCT);
            break;
        case SQL_DECIMAL:
        case SQL_NUMERIC:
            column.cType = SQL_C_CHAR;
            column.width = 48;
            break;
        default:
            column.cType = SQL_C_WCHAR;
            column.width = static_cast<SQLLEN>((size + 1) * 2);
            break;
        }
        column.data = std::make_unique<char[]>(kRows * static_cast<std::size_t>(column.width));
        column.indicators = std::make_unique<SQLLEN[]>(kRows);
    }
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLSMALLINT c = 0; c < count; ++c) {
        Column& column = columns[static_cast<std::size_t>(c)];
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(c + 1), column.cType, column.data.get(), column.width,
                   column.indicators.get());
    }
    long long rows = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        if (!Ok(rc)) {
            Fail(SQL_HANDLE_STMT, stmt, "fetch");
        }
        for (const Column& column : columns) {
            for (SQLULEN r = 0; r < fetched; ++r) {
                touched += column.indicators[r] > 0 ? column.indicators[r] : 0;
            }
        }
        rows += static_cast<long long>(fetched);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return rows;
}

} // namespace bench
