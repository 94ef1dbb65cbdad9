#pragma once

#include <string>
#include <string_view>

class QString;

// Windows-1252, the 8-bit character set of the import files and of every XString.
// A character Windows-1252 lacks becomes '?'. The five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
namespace cp1252 {

// The Unicode character of one byte.
char16_t ToUnicode(unsigned char byte) noexcept;
// The byte of one Unicode code point, '?' when Windows-1252 has no such character.
char FromUnicode(char32_t codePoint) noexcept;

std::u16string ToUtf16(std::string_view text);
std::string FromUtf16(std::u16string_view text);

std::string ToUtf8(std::string_view text);
// Malformed UTF-8 sequences become '?' as well.
std::string FromUtf8(std::string_view text);

QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

} // namespace cp1252
