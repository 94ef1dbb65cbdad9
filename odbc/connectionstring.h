#pragma once

#include <string>
#include <string_view>

namespace odbc {

// Translates an ADO connection string ("Provider=MSDASQL;Data Source=...;User ID=...") into the
// ODBC connection string for SQLDriverConnect. Keys are case-insensitive; a value may be quoted
// with " or ' to hold a ';'. The ODBC path is the MSDASQL provider, also taken when no provider is
// named; any other provider does not exist here.
class ConnectionString
{
public:
    explicit ConnectionString(std::string_view adoString);
    ConnectionString(const ConnectionString&) = delete;
    ConnectionString& operator=(const ConnectionString&) = delete;
    // The translation holds the password: it is overwritten before its memory is given back.
    ~ConnectionString();

    // True unless the string names a provider other than MSDASQL.
    bool ProviderAvailable() const noexcept { return providerAvailable_; }
    // The provider as named (empty when none).
    const std::string& Provider() const noexcept { return provider_; }
    // Holds the password: never log it.
    const std::string& Odbc() const noexcept { return odbc_; }

private:
    void Add(std::string_view key, std::string_view value);

    bool providerAvailable_ = true;
    std::string provider_;
    std::string odbc_;
};

// Overwrites text that held a password before its memory is given back.
void Wipe(std::string& text) noexcept;
void Wipe(std::u16string& text) noexcept;

} // namespace odbc
