#include "foundation/linerule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace LineRule {

namespace {

template <typename Breaks> QString replaced(const QString& text, Breaks breaks)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), breaks);
    if (first == text.cend())
        return text;
    QString result = text;
    for (QChar& c : result) {
        if (breaks(c))
            c = QLatin1Char(' ');
    }
    return result;
}

bool breaksField(QChar c)
{
    const char16_t code = c.unicode();
    return code < 0x20 || code == 0x7F;
}

bool breaksLine(QChar c)
{
    return c != QLatin1Char('\t') && breaksField(c);
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

// Whether any of the eight bytes is below 0x20 or is 0x7F (exact, with no false alarm).
bool holdsControl(std::uint64_t bytes) noexcept
{
    const std::uint64_t below = (bytes - ones * 0x20) & ~bytes & highBits;
    const std::uint64_t del = bytes ^ (ones * 0x7F);
    const std::uint64_t isDel = (del - ones) & ~del & highBits;
    return (below | isDel) != 0;
}

} // namespace

QString field(const QString& text)
{
    return replaced(text, breaksField);
}

QString oneLine(const QString& text)
{
    return replaced(text, breaksLine);
}

std::size_t firstControl(std::string_view text) noexcept
{
    const char* const begin = text.data();
    const std::size_t size = text.size();
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, begin + at, sizeof bytes);
        if (holdsControl(bytes))
            break;
    }
    for (; at < size; ++at) {
        if (isControl(static_cast<unsigned char>(begin[at])))
            return at;
    }
    return std::string_view::npos;
}

void blankControls(char* text, std::size_t size, std::size_t from) noexcept
{
    for (std::size_t at = from; at < size; ++at) {
        if (isControl(static_cast<unsigned char>(text[at])))
            text[at] = ' ';
    }
}

} // namespace LineRule
