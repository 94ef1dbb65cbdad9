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
    const bench::RawConnection connection(argv[1]);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = bench::CpuSeconds();
    long long touched = 0;
    const long long rows = bench::RawFetch(connection.Handle(), argv[2], touched);
    const double seconds = bench::Seconds(start);
    bench::Report("raw", rows, seconds, bench::CpuSeconds() - cpuStart, touched, baseline);
    return 0;
}
