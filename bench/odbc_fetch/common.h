#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

// Shared by the fetch programs: timing and the process's memory figures.
namespace bench {

inline double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds (user and system) this process used so far.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A "VmHWM" (peak) or "VmRSS" (current) figure of /proc/self/status in bytes.
inline long long MemoryBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atoll(line.c_str() + prefix.size()) * 1024;
        }
    }
    return -1;
}

// One result line for run.sh: name=value pairs.
inline void Report(const char* name, long long rows, double seconds, double cpuSeconds, long long textBytes,
                   long long baseline)
{
    std::printf(
        "%s rows=%lld seconds=%.3f rows_per_second=%.0f cpu_seconds=%.3f text_bytes=%lld rss_baseline=%lld "
        "rss_peak=%lld\n",
        name, rows, seconds, rows / seconds, cpuSeconds, textBytes, baseline, MemoryBytes("VmHWM"));
}

} // namespace bench
