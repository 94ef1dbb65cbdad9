/*
 * Packs a four-part version into one 32-bit value through a shared table of shifts and masks. The
 * constructor ORs in each masked part, Part shifts and masks it back out, and Parse and Format
 * convert to and from dotted text.
 */
#include "foundation/xversion.h"

#include <cstdlib>

namespace {

struct Field
{
    int shift;
    uint32_t mask;
};

constexpr Field kFields[4] = {{27, 0x1F}, {22, 0x1F}, {16, 0x3F}, {0, 0xFFFF}};

} // namespace

XVersion::XVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    const uint32_t parts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        value_ |= (parts[i] & kFields[i].mask) << kFields[i].shift;
    }
}

XVersion XVersion::Parse(const char* text)
{
    uint32_t parts[4] = {0, 0, 0, 0};
    const char* p = text != nullptr ? text : "";
    for (int i = 0; i < 4 && *p != '\0'; ++i) {
        // atoi stops at the dot, so "1..3" gives 1, 0, 3; a part too wide keeps only its low bits,
        // and 32 as the first part becomes 0.
        parts[i] = static_cast<uint32_t>(std::atoi(p));
        while (*p != '\0' && *p != '.') {
            ++p;
        }
        if (*p == '.') {
            ++p;
        }
    }
    return XVersion(parts[0], parts[1], parts[2], parts[3]);
}

uint32_t XVersion::Part(int index) const noexcept
{
    if (index < 0 || index > 3) {
        return 0;
    }
    return (value_ >> kFields[index].shift) & kFields[index].mask;
}

XString XVersion::Format(int parts) const
{
    XString out;
    for (int i = 0; i < parts && i < 4; ++i) {
        if (i > 0) {
            out += '.';
        }
        out += XString(static_cast<int32_t>(Part(i)));
    }
    return out;
}
