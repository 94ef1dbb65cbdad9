// The least a program can do to read a query over ODBC: one statement, columns bound in
// column-wise row arrays with the same C types as the record set, values touched but kept
// nowhere.
#include "bench/odbc_fetch/common.h"

#include "bench/odbc_fetch/rawfetch.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <ODBC connection string> <SQL>\n", argv[0]);
        return 2;
    }
    const long long baseline = bench::MemoryBytes("VmRSS");
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!bench::Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(argv[1]), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT))) {
        bench::Fail(SQL_HANDLE_DBC, dbc, "connect");
    }
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::CpuSeconds();
    long long touched = 0;
    const long long rows = bench::RawFetch(dbc, argv[2], touched);
    const double seconds = bench::Seconds(start);
    bench::Report("raw", rows, seconds, bench::CpuSeconds() - cpuStart, touched, baseline);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
