#include "odbc/error.h"

#include <cstdio>
#include <utility>

namespace odbc {

ComError::ComError(HRESULT code, std::string source, std::string description, Errors errors)
    : code_(code), source_(std::move(source)), description_(std::move(description)),
      errors_(std::move(errors))
{
}

std::string ComError::HResultMessage(HRESULT code)
{
    struct Known
    {
        uint32_t code;
        const char* text;
    };
    // The system messages of the codes this layer raises that have one.
    static constexpr Known kKnown[] = {
        {0x00000000, "The operation completed successfully."},
        {0x80004001, "Not implemented"},
        {0x80004005, "Unspecified error"},
        {0x8000FFFF, "Catastrophic failure"},
        {0x8007000E, "Not enough memory resources are available to complete this operation."},
        {0x80070057, "The parameter is incorrect."},
    };
    const auto value = static_cast<uint32_t>(code);
    for (const Known& known : kKnown) {
        if (known.code == value) {
            return known.text;
        }
    }
    char buffer[64];
    constexpr uint32_t kFirstDispatch = 0x80040200;
    constexpr uint32_t kLastDispatch = 0x8004FFFF;
    if (value >= kFirstDispatch && value <= kLastDispatch) {
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%d", static_cast<int>(value - kFirstDispatch));
    } else {
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%0lX", static_cast<unsigned long>(value));
    }
    return buffer;
}

} // namespace odbc
