#pragma once

// Takes a fuzz input apart: numbers from its front, texts up to a separator byte. When the input runs
// out every read answers zero or empty, so each target reads the same way whatever it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const noexcept { return at_ >= bytes_.size(); }
    std::size_t Left() const noexcept { return Empty() ? 0 : bytes_.size() - at_; }

    uint8_t Byte() { return Empty() ? 0 : static_cast<uint8_t>(bytes_[at_++]); }

    // A number in [0, count) (0 when count is 0).
    std::size_t Pick(std::size_t count) { return count == 0 ? 0 : Byte() % count; }

    // A fixed-size value of the next sizeof(T) bytes, zero-filled at the end of the input.
    template <typename T> T Value()
    {
        unsigned char raw[sizeof(T)] = {};
        for (unsigned char& b : raw) {
            b = Byte();
        }
        T value;
        std::memcpy(&value, raw, sizeof value);
        return value;
    }

    // The bytes up to the next separator (not included) or the end of the input.
    std::string_view Text(char separator = '\0')
    {
        if (Empty()) {
            return {};
        }
        const std::size_t end = bytes_.find(separator, at_);
        const std::size_t stop = end == std::string_view::npos ? bytes_.size() : end;
        const std::string_view text = bytes_.substr(at_, stop - at_);
        at_ = end == std::string_view::npos ? bytes_.size() : end + 1;
        return text;
    }

    // Exactly count bytes, zero-filled at the end of the input.
    std::string Bytes(std::size_t count)
    {
        std::string out(count, '\0');
        for (char& c : out) {
            c = static_cast<char>(Byte());
        }
        return out;
    }

    // Everything not read yet.
    std::string_view Rest()
    {
        const std::string_view rest = Empty() ? std::string_view() : bytes_.substr(at_);
        at_ = bytes_.size();
        return rest;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Ends the process the way libFuzzer reports a finding: a broken property is a crash.
[[noreturn]] void FuzzFailure(const char* what, const char* file, int line);
#define FUZZ_REQUIRE(condition)                                                                              \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            FuzzFailure(#condition, __FILE__, __LINE__);                                                     \
        }                                                                                                    \
    } while (false)
