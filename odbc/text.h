#pragma once

#include <cctype>
#include <string_view>

namespace odbc {

// Keyword and column names compare without regard to letter case, as ADO compares them.
inline bool SameNoCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace odbc
