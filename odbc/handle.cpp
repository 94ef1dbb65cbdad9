#include "odbc/handle.h"

#include "foundation/cp1252.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC wide characters are UTF-16 units");

Handle::Handle(Handle&& other) noexcept : type_(other.type_), handle_(std::exchange(other.handle_, nullptr))
{
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        Reset();
        type_ = other.type_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

void Handle::Reset() noexcept
{
    if (handle_ != SQL_NULL_HANDLE) {
        SQLFreeHandle(type_, handle_);
        handle_ = SQL_NULL_HANDLE;
    }
}

Handle Handle::Allocate(SQLSMALLINT type, SQLHANDLE parent)
{
    SQLHANDLE handle = SQL_NULL_HANDLE;
    const SQLRETURN rc = SQLAllocHandle(type, parent, &handle);
    if (!Succeeded(rc) || handle == SQL_NULL_HANDLE) {
        Errors errors;
        if (parent != SQL_NULL_HANDLE) {
            const SQLSMALLINT parentType = type == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
            errors = ReadDiagnostics(parentType, parent);
        }
        throw ComError(hr::kFail, kProviderSource,
                       errors.empty() ? "Could not allocate an ODBC handle." : errors.front().description,
                       errors);
    }
    return Handle(type, handle);
}

Errors Handle::Diagnostics() const
{
    return ReadDiagnostics(type_, handle_);
}

Errors ReadDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    Errors errors;
    if (handle == SQL_NULL_HANDLE) {
        return errors;
    }
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> message(512);
        SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && static_cast<std::size_t>(length) >= message.size()) {
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(type, handle, record, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (!Succeeded(rc)) {
            break;
        }
        Error error;
        error.number = native;
        error.nativeError = native;
        error.sqlState = Narrow(state, 5);
        error.description = Narrow(message.data(), std::min<std::size_t>(length, message.size() - 1));
        error.source = kProviderSource;
        errors.push_back(std::move(error));
    }
    return errors;
}

std::u16string Widen(std::string_view windows1252)
{
    return cp1252::ToUtf16(windows1252);
}

std::string Narrow(const SQLWCHAR* text, std::size_t length)
{
    std::size_t end = 0;
    while (end < length && text[end] != 0) {
        ++end;
    }
    return cp1252::FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), end));
}

} // namespace odbc
