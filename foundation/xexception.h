#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The exception type of the foundation and of everything built on it. Carries a text and a code
// (an operating-system error code, a SQLite result code, or 0).
class XException : public std::runtime_error
{
public:
    explicit XException(const std::string& text, int32_t code = 0);
    explicit XException(const char* text, int32_t code = 0);

    const char* Text() const noexcept { return what(); }
    int32_t Code() const noexcept { return code_; }

    // Longest message Raise keeps; longer ones are cut.
    static constexpr std::size_t MaxMessage = 1024;

    // Formats the message (printf style, cut to MaxMessage bytes) and throws it with the code.
    [[noreturn]] static void Raise(int32_t code, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

private:
    int32_t code_;
};
