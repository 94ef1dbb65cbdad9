#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace odbc {

using HRESULT = int32_t;

// The HRESULTs this layer raises, with the values ADO and its ODBC provider use for them.
namespace hr {
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);               // E_FAIL
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);        // E_OUTOFMEMORY
constexpr HRESULT kErrorsInCommand = static_cast<HRESULT>(0x80040E14);    // DB_E_ERRORSINCOMMAND
constexpr HRESULT kCantFetchBackwards = static_cast<HRESULT>(0x80040E24); // DB_E_CANTFETCHBACKWARDS
constexpr HRESULT kAbortLimitReached = static_cast<HRESULT>(0x80040E31);  // DB_E_ABORTLIMITREACHED
constexpr HRESULT kNoTable = static_cast<HRESULT>(0x80040E37);            // DB_E_NOTABLE
constexpr HRESULT kAuthFailed = static_cast<HRESULT>(0x80040E4D);         // DB_SEC_E_AUTH_FAILED
constexpr HRESULT kNoCurrentRecord = static_cast<HRESULT>(0x800A0BCD);    // adErrNoCurrentRecord
constexpr HRESULT kItemNotFound = static_cast<HRESULT>(0x800A0CC1);       // adErrItemNotFound
constexpr HRESULT kObjectClosed = static_cast<HRESULT>(0x800A0E78);       // adErrObjectClosed
constexpr HRESULT kObjectOpen = static_cast<HRESULT>(0x800A0E79);         // adErrObjectOpen
constexpr HRESULT kProviderNotFound = static_cast<HRESULT>(0x800A0E7A);   // adErrProviderNotFound
} // namespace hr

// Source names the COM errors carry.
inline constexpr const char* kProviderSource = "Microsoft OLE DB Provider for ODBC Drivers";
inline constexpr const char* kConnectionSource = "ADODB.Connection";
inline constexpr const char* kRecordsetSource = "ADODB.Recordset";

// One entry of a connection's Errors collection. For a diagnostic record of the ODBC driver
// manager or driver, number is the record's native error code and description its message text
// (Windows-1252); for a failure of this layer itself, number is the HRESULT.
struct Error
{
    int32_t number = 0;
    std::string description;
    std::string source;
    std::string sqlState; // five characters for an ODBC record, empty otherwise
    int32_t nativeError = 0;
};

using Errors = std::vector<Error>;

// The COM-style error every failing operation throws: the HRESULT, the source and description of
// the failure (those of its first diagnostic record, when it has one), and a copy of the Errors
// collection the failure left on the connection.
class ComError : public std::exception
{
public:
    ComError(HRESULT code, std::string source, std::string description, Errors errors = {});

    HRESULT Error() const noexcept { return code_; }
    const std::string& Source() const noexcept { return source_; }
    const std::string& Description() const noexcept { return description_; }
    const Errors& ErrorRecords() const noexcept { return errors_; }
    // The system's text for the HRESULT (see HResultMessage).
    std::string ErrorMessage() const { return HResultMessage(code_); }

    const char* what() const noexcept override { return description_.c_str(); }

    // The text Windows gives for an HRESULT: the system message where it has one, otherwise
    // "IDispatch error #n" for the dispatch range or "Unknown error 0x..." (no trailing line break).
    static std::string HResultMessage(HRESULT code);

private:
    HRESULT code_;
    std::string source_;
    std::string description_;
    Errors errors_;
};

} // namespace odbc
