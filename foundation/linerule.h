#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

// What outside text may put into the lines the host and the administrator read. Every writer of
// protocol, status, log and data lines passes its fields through here, so that no value can add a
// field or a line, or reach a terminal as a control sequence. Clean text comes back unchanged (the
// same shared string).
namespace LineRule {

// A field of a TAB-separated line: every C0 control character (NUL to US: TAB, CR, LF, ESC, BEL, VT
// ...) and DEL becomes a space. (A reader that takes the line as a C string ends it at a NUL; many
// line readers also end a line at VT or FF; ESC starts a terminal's control sequence.)
QString field(const QString& text);
// Free text within one line: the same, except that TAB stays.
QString oneLine(const QString& text);

// The same rule on 8-bit text (the import files' Windows-1252 values).
constexpr bool isControl(unsigned char c) noexcept
{
    return c < 0x20 || c == 0x7F;
}
// Where the first control byte is, or npos. Scans eight bytes at a time: every value of every
// table passes here.
std::size_t firstControl(std::string_view text) noexcept;
// Makes every control byte of text[from, size) a space.
void blankControls(char* text, std::size_t size, std::size_t from = 0) noexcept;

} // namespace LineRule
