/*
 * Converts between Windows-1252 bytes and Unicode held as UTF-16, UTF-8 or QString. Each byte
 * becomes one code point: kHigh covers 0x80–0x9F, and every other byte equals its code point. The
 * reverse direction takes those same identity ranges directly and otherwise searches kHigh, giving
 * '?' for anything it lacks. The UTF-16 and UTF-8 decoders first build a code point and then pass
 * it to FromUnicode, so unrepresentable or malformed input ends up as '?'.
 */
#include "foundation/cp1252.h"

#include <QString>

#include <array>

namespace cp1252 {
namespace {

// 0x80 to 0x9F; the rest of the bytes equal their code points.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes at most three bytes. That is enough here because callers pass only ToUnicode results,
// which are below 0x10000 and never surrogates. Example: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

char16_t ToUnicode(unsigned char byte) noexcept
{
    // Example: byte 0x80 gives kHigh[0], which is 0x20AC. Bytes 0x41 and 0xE9 come back unchanged.
    if (byte >= 0x80 && byte < 0xA0) {
        return kHigh[byte - 0x80];
    }
    return byte;
}

char FromUnicode(char32_t codePoint) noexcept
{
    // These are the ranges where the byte equals its code point. C1 code points (0x80–0x9F) fall
    // through to the table search, which finds only the five undefined-byte entries such as
    // 0x0081.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        return static_cast<char>(codePoint);
    }
    // A linear search over 32 entries, where index i becomes byte 0x80 + i. Example: 0x2122 sits
    // at index 25, so it gives byte 0x99.
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == codePoint) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

std::u16string ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        out += ToUnicode(static_cast<unsigned char>(c));
    }
    return out;
}

std::string FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // A valid pair consumes two units and yields one '?'. A lone surrogate goes to
        // FromUnicode, which also returns '?'.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i; // a character beyond the basic plane: never in Windows-1252
            out += '?';
        } else {
            out += FromUnicode(c);
        }
    }
    return out;
}

std::string ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string FromUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // Lead bytes C0 and C1 could only encode overlong ASCII, and F5–FF would go past 0x10FFFF.
        // Those leads, and stray continuation bytes, each become a single '?'.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            out += '?';
            ++i;
            continue;
        }
        std::size_t j = 1;
        // Stops at the first non-continuation byte or at the end of the text. j then counts the
        // bytes consumed, so the stopping byte is read again as a new lead.
        for (; j <= extra && i + j < text.size(); ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // The minimum check rejects overlong forms: E0 80 80 builds 0, which is below 0x800.
        // Example: C3 A9 builds 0xE9, and byte 0xE9 is written.
        if (j <= extra || c < minimum || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            out += '?'; // one '?' for the whole broken sequence
        } else {
            out += FromUnicode(c);
        }
        i += j;
    }
    return out;
}

QString ToQString(std::string_view text)
{
    // Sized at one QChar per byte, because every byte maps to a single character in the basic
    // plane.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* data = out.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        data[i] = QChar(ToUnicode(static_cast<unsigned char>(text[i])));
    }
    return out;
}

std::string FromQString(const QString& text)
{
    // The length passed is text.size(), which counts UTF-16 units, so the view covers exactly the
    // string's data.
    return FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size())));
}

} // namespace cp1252
