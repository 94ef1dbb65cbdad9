// Raw ODBC block fetches of a list of SQL texts, one after the other on one connection: the least
// any program reading the same rows over ODBC has to wait for.
//
//   bench_raw_sql <connection string> <file: one SQL text per line>
//
// Prints one line per query (rows, seconds) and a last line
//   RAW <queries> <rows> <seconds> <peak memory bytes>
#include "bench/odbc_fetch/common.h"
#include "bench/odbc_fetch/rawfetch.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <connection string> <file: one SQL text per line>\n", argv[0]);
        return 2;
    }
    std::ifstream input(argv[2]);
    if (!input) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    std::vector<std::string> queries;
    for (std::string line; std::getline(input, line);) {
        if (!line.empty()) {
            queries.push_back(line);
        }
    }

    const bench::RawConnection connection(argv[1]);
    long long rows = 0;
    long long touched = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& sql : queries) {
        const auto queryStart = std::chrono::steady_clock::now();
        const long long queryRows = bench::RawFetch(connection.Handle(), sql.c_str(), touched);
        std::printf("%10lld rows %8.3f s  %.100s\n", queryRows, bench::Seconds(queryStart), sql.c_str());
        rows += queryRows;
    }
    const double seconds = bench::Seconds(start);
    std::printf("RAW %zu %lld %.6f %lld\n", queries.size(), rows, seconds, bench::MemoryBytes("VmHWM"));
    return 0;
}
