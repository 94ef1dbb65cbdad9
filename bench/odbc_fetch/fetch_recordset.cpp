// Reads a query through the ODBC record set the way the data-access layer's getters do: every
// value of every row turned into text.
#include "bench/odbc_fetch/common.h"
#include "odbc/recordset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Trailing zeros and then a trailing point removed from a number printed with 4 decimals.
void AppendReal(std::string& out, double value)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::size_t length = static_cast<std::size_t>(result.ptr - buffer);
    while (length > 0 && buffer[length - 1] == '0') {
        --length;
    }
    if (length > 0 && buffer[length - 1] == '.') {
        --length;
    }
    out.append(buffer, length);
}

template <typename T> void AppendInteger(std::string& out, T value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendDigits(std::string& out, int64_t value, int digits)
{
    char buffer[8];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, static_cast<std::size_t>(digits));
}

void AppendText(std::string& out, const odbc::Variant& value)
{
    switch (value.Type()) {
    case odbc::VT_I1:
    case odbc::VT_UI1:
    case odbc::VT_I2:
    case odbc::VT_UI2:
    case odbc::VT_I4:
    case odbc::VT_UI4:
    case odbc::VT_INT:
    case odbc::VT_I8:
        AppendInteger(out, value.Int());
        break;
    case odbc::VT_UI8:
        AppendInteger(out, value.UInt());
        break;
    case odbc::VT_R4:
    case odbc::VT_R8:
        AppendReal(out, value.Real());
        break;
    case odbc::VT_DECIMAL:
        AppendReal(out, value.DecimalValue().ToDouble());
        break;
    case odbc::VT_BOOL:
        out += value.BoolValue() ? "True" : "False";
        break;
    case odbc::VT_BSTR:
        out += value.TextValue();
        break;
    case odbc::VT_DATE: {
        // Day number to civil date; the time from the fraction.
        const double ole = value.OleDate();
        const double whole = std::trunc(ole);
        const auto ms = static_cast<int64_t>(std::llround(std::fabs(ole - whole) * 86400000.0));
        int64_t z = static_cast<int64_t>(whole) - 25569 + 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const int64_t doe = z - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        const int64_t day = doy - (153 * mp + 2) / 5 + 1;
        const int64_t month = mp < 10 ? mp + 3 : mp - 9;
        const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
        const int64_t seconds = ms / 1000;
        AppendDigits(out, year, 4);
        out += '/';
        AppendDigits(out, month, 2);
        out += '/';
        AppendDigits(out, day, 2);
        out += ' ';
        AppendDigits(out, seconds / 3600, 2);
        out += ':';
        AppendDigits(out, seconds / 60 % 60, 2);
        out += ':';
        AppendDigits(out, seconds % 60, 2);
        break;
    }
    default:
        break; // currency, NULL and everything else read as empty text
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <ADO connection string> <SQL> [forward-only]\n", argv[0]);
        return 2;
    }
    // forward-only: the server-side cursor that holds one block at a time, as exports read.
    const bool forwardOnly = argc > 3 && std::strcmp(argv[3], "forward-only") == 0;
    const char* name = forwardOnly ? "recordset-forward" : "recordset";
    const long long baseline = bench::MemoryBytes("VmRSS");
    try {
        odbc::Connection connection;
        connection.SetMode(odbc::adModeRead);
        connection.SetCommandTimeout(0);
        connection.Open(argv[1]);

        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::CpuSeconds();
        odbc::Recordset rs;
        if (forwardOnly) {
            rs.Open(argv[2], connection, odbc::adOpenForwardOnly, odbc::adLockReadOnly, odbc::adCmdText);
        } else {
            rs.SetCursorLocation(odbc::adUseClient);
            rs.Open(argv[2], connection, odbc::adOpenStatic, odbc::adLockReadOnly, odbc::adCmdText);
        }
        const double fetchSeconds = bench::Seconds(start);
        const double fetchCpuSeconds = bench::CpuSeconds() - cpuStart;
        const long count = rs.RecordCount();
        std::size_t heldBytes = rs.MemoryBytes();

        long long rows = 0;
        long long textBytes = 0;
        std::string text;
        const odbc::Fields fields = rs.GetFields();
        const long columns = fields.Count();
        if (!(rs.IsBOF() && rs.IsEOF())) {
            rs.MoveFirst();
        }
        while (!rs.IsEOF()) {
            for (long c = 0; c < columns; ++c) {
                text.clear();
                AppendText(text, fields.Item(c).ValueView());
                textBytes += static_cast<long long>(text.size());
            }
            ++rows;
            rs.MoveNext();
            heldBytes = std::max(heldBytes, rs.MemoryBytes());
        }
        const double seconds = bench::Seconds(start);
        if (rows != count && !(forwardOnly && count == -1)) {
            std::fprintf(stderr, "record count %ld but %lld rows read\n", count, rows);
            return 1;
        }
        std::printf("%s fetch_seconds=%.3f fetch_cpu_seconds=%.3f held_bytes=%zu\n", name, fetchSeconds,
                    fetchCpuSeconds, heldBytes);
        bench::Report(name, rows, seconds, bench::CpuSeconds() - cpuStart, textBytes, baseline);
    } catch (const odbc::ComError& error) {
        std::fprintf(stderr, "failed: %s\n", error.Description().c_str());
        return 1;
    }
    return 0;
}
