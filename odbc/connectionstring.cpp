#include "odbc/connectionstring.h"
#include "odbc/text.h"

#include <cctype>

namespace odbc {
namespace {

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// An ODBC attribute value: braced when it could otherwise end early or lose blanks.
std::string OdbcValue(std::string_view value)
{
    const bool plain = value.find_first_of(";{}") == std::string_view::npos && Trim(value) == value;
    if (plain) {
        return std::string(value);
    }
    std::string braced;
    braced.reserve(value.size() * 2 + 2); // no reallocation leaves a copy behind
    braced += '{';
    for (char c : value) {
        braced += c;
        if (c == '}') {
            braced += '}';
        }
    }
    braced += '}';
    return braced;
}

template <typename Text> void WipeChars(Text& text) noexcept
{
    // volatile: the stores must happen although the text is about to be freed.
    volatile auto* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        p[i] = 0;
    }
}

} // namespace

void Wipe(std::string& text) noexcept
{
    WipeChars(text);
}

void Wipe(std::u16string& text) noexcept
{
    WipeChars(text);
}

ConnectionString::~ConnectionString()
{
    Wipe(odbc_);
}

ConnectionString::ConnectionString(std::string_view adoString)
{
    // Keywords only get shorter and a value at most doubles in braces: with this room the
    // translation never reallocates and leaves no copy of the password behind.
    odbc_.reserve(adoString.size() * 2 + 16);
    std::size_t pos = 0;
    while (pos < adoString.size()) {
        const std::size_t equals = adoString.find('=', pos);
        const std::size_t semicolon = adoString.find(';', pos);
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            // A segment without a value carries nothing.
            if (semicolon == std::string_view::npos) {
                break;
            }
            pos = semicolon + 1;
            continue;
        }
        const std::string_view key = Trim(adoString.substr(pos, equals - pos));
        std::size_t valueStart = equals + 1;
        while (valueStart < adoString.size() && adoString[valueStart] == ' ') {
            ++valueStart;
        }
        std::string value;
        value.reserve(adoString.size() - valueStart);
        std::size_t end = valueStart;
        if (valueStart < adoString.size() &&
            (adoString[valueStart] == '"' || adoString[valueStart] == '\'')) {
            const char quote = adoString[valueStart];
            end = valueStart + 1;
            while (end < adoString.size()) {
                if (adoString[end] == quote) {
                    if (end + 1 < adoString.size() && adoString[end + 1] == quote) {
                        value += quote; // a doubled quote stands for itself
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                value += adoString[end++];
            }
            end = adoString.find(';', end);
        } else {
            end = adoString.find(';', valueStart);
            value = std::string(Trim(adoString.substr(
                valueStart, end == std::string_view::npos ? std::string_view::npos : end - valueStart)));
        }
        if (!key.empty()) {
            Add(key, value);
        }
        Wipe(value);
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
}

void ConnectionString::Add(std::string_view key, std::string_view value)
{
    struct Mapping
    {
        const char* ado;
        const char* odbc; // nullptr: dropped
    };
    static constexpr Mapping kMappings[] = {
        {"Data Source", "DSN"},
        {"DSN", "DSN"},
        {"Database", "DATABASE"},
        {"Initial Catalog", "DATABASE"},
        {"User ID", "UID"},
        {"UID", "UID"},
        {"Password", "PWD"},
        {"PWD", "PWD"},
        {"Trusted_Connection", "Trusted_Connection"},
        {"Persist Security Info", nullptr},
    };
    if (SameNoCase(key, "Provider")) {
        provider_ = std::string(value);
        providerAvailable_ = SameNoCase(value, "MSDASQL") || SameNoCase(value, "MSDASQL.1");
        return;
    }
    if (SameNoCase(key, "Extended Properties")) {
        // Already an ODBC string: passed on as it is.
        odbc_ += value;
        if (!value.empty() && value.back() != ';') {
            odbc_ += ';';
        }
        return;
    }
    std::string odbcKey(key);
    for (const Mapping& mapping : kMappings) {
        if (SameNoCase(key, mapping.ado)) {
            if (mapping.odbc == nullptr) {
                return;
            }
            odbcKey = mapping.odbc;
            break;
        }
    }
    odbc_ += odbcKey;
    odbc_ += '=';
    std::string attribute = OdbcValue(value);
    odbc_ += attribute;
    Wipe(attribute);
    odbc_ += ';';
}

} // namespace odbc
