#pragma once

#include "foundation/xstring.h"

#include <cstdint>

// Four-part version a.b.c.d packed into 32 bits: a in bits 27-31, b in 22-26, c in 16-21, d in 0-15.
// 0 means no version.
class XVersion
{
public:
    XVersion() = default;
    explicit XVersion(uint32_t packed) : value_(packed) {}
    XVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    // Parses "a.b.c.d"; missing parts count 0, each part is masked to its bits.
    static XVersion Parse(const char* text);

    // The first parts (1 to 4) as decimals joined by ".".
    XString Format(int parts = 4) const;

    uint32_t Value() const noexcept { return value_; }
    bool IsNone() const noexcept { return value_ == 0; }
    uint32_t Part(int index) const noexcept;

    bool operator==(const XVersion& other) const noexcept { return value_ == other.value_; }

private:
    uint32_t value_ = 0;
};
