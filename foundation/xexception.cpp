#include "foundation/xexception.h"

#include <cstdarg>
#include <cstdio>

XException::XException(const std::string& text, int32_t code) : std::runtime_error(text), code_(code) {}

XException::XException(const char* text, int32_t code)
    : std::runtime_error(text != nullptr ? text : ""), code_(code)
{
}

void XException::Raise(int32_t code, const char* format, ...)
{
    char buffer[MaxMessage + 1];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    // vsnprintf always terminates, so a longer message simply ends at MaxMessage bytes.
    std::vsnprintf(buffer, sizeof buffer, format != nullptr ? format : "", args);
    va_end(args);
    throw XException(std::string(buffer), code);
}
