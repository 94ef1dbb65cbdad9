/*
 * Reads and writes delimited text files, optionally translating high bytes between Macintosh Roman
 * and Windows-1252. OpenRead samples the start of the file to choose LF, CR LF or CR, and only
 * then decides whether a converter applies. GetChar and PeekChar pass every byte through that
 * converter, and the field and line helpers read only through those two. Field reading peeks line
 * ends rather than consuming them, so a caller alternates ReadField with SkipLineEnds, which also
 * keeps the line count.
 */
#include "foundation/xtextfile.h"

#include "foundation/cp1252.h"

#include <array>
#include <cstring>

namespace {

// Unicode characters of the Macintosh Roman bytes 0x80 to 0xFF (0xDB is the euro sign, as in Mac OS
// 8.5 and later; 0xF0 is the Apple logo in the private use area).
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // 0xF8
};

// Both directions are built once from kMacRoman by way of Unicode, each indexed by the byte minus
// 0x80.
struct ConversionTables
{
    std::array<unsigned char, 128> macToWindows{};
    std::array<unsigned char, 128> windowsToMac{};

    ConversionTables()
    {
        for (std::size_t i = 0; i < 128; ++i) {
            const char16_t unicode = kMacRoman[i];
            // Windows-1252 keeps its five undefined bytes as C1 controls; Macintosh Roman has none.
            const char windows = cp1252::FromUnicode(unicode);
            macToWindows[i] = static_cast<unsigned char>(windows);
            // A '?' from FromUnicode marks a character Windows-1252 lacks, so no reverse entry is
            // written for it.
            if (windows == '?') {
                continue;
            }
            windowsToMac[static_cast<unsigned char>(windows) - 0x80] = static_cast<unsigned char>(0x80 + i);
        }
        // Windows bytes that no Mac character reached are still zero here and become '?'.
        for (unsigned char& mac : windowsToMac) {
            if (mac == 0) {
                mac = '?';
            }
        }
    }
};

const ConversionTables& Tables()
{
    static const ConversionTables tables;
    return tables;
}

} // namespace

unsigned char XTextFile::MacRomanToWindows(unsigned char byte) noexcept
{
    return byte < 0x80 ? byte : Tables().macToWindows[byte - 0x80];
}

unsigned char XTextFile::WindowsToMacRoman(unsigned char byte) noexcept
{
    return byte < 0x80 ? byte : Tables().windowsToMac[byte - 0x80];
}

XTextFile::XTextFile(char separator, const char* openingQuotes, const char* closingQuotes,
                     const char* ignoredQuotes, int codePageMode)
    : separator_(separator), openingQuotes_(openingQuotes == nullptr ? "" : openingQuotes),
      closingQuotes_(closingQuotes == nullptr ? "" : closingQuotes),
      ignoredQuotes_(ignoredQuotes == nullptr ? "" : ignoredQuotes), codePageMode_(codePageMode)
{
}

void XTextFile::Open(const XFileSpec& spec, uint32_t mode, bool buffered)
{
    XFile::Open(spec, mode, buffered);
    lineStart_ = true;
    lineCount_ = 0;
    lineEnding_ = LineEnding::CRLF;
    // Cleared so that a plain Open never converts; only OpenRead sets it, after the line ending is
    // known.
    convert_ = nullptr;
}

void XTextFile::OpenRead(const XFileSpec& spec)
{
    Open(spec, ModeRead, true);
    DetectLineEnding();
    // The mode applies only when the line ending matches it, so a file opened in Mac mode that has
    // CR LF ends is read unconverted.
    if (codePageMode_ == MacToWindows && lineEnding_ == LineEnding::CR) {
        convert_ = &MacRomanToWindows;
    } else if (codePageMode_ == WindowsToMac && lineEnding_ == LineEnding::CRLF) {
        convert_ = &WindowsToMacRoman;
    }
}

void XTextFile::DetectLineEnding()
{
    // The first 1023 bytes decide; one more byte tells a CR at their end from a CR LF pair.
    constexpr std::size_t kSample = 1023;
    char sample[kSample + 1];
    const int64_t start = GetPosition();
    // Reads one byte more than the sample, then seeks back, so detection consumes nothing.
    const std::size_t got = Read(sample, sizeof sample);
    Seek(start);

    lineEnding_ = LineEnding::CRLF;
    // A UTF-8 byte order mark means LF, and reading resumes just past it.
    if (got >= 3 && std::memcmp(sample, "\xEF\xBB\xBF", 3) == 0) {
        lineEnding_ = LineEnding::LF;
        Seek(start + 3); // the mark is not text
        return;
    }
    // Only the first 1023 bytes are searched; the 1024th is read just to see what follows a CR at
    // index 1022.
    const std::size_t scanned = got < kSample ? got : kSample;
    // The first line-end byte decides, and with none found the CR LF default stays. For example,
    // "a\r\nb" finds CR at index 1 followed by LF, which gives CR LF.
    for (std::size_t i = 0; i < scanned; ++i) {
        if (sample[i] == '\n') {
            lineEnding_ = LineEnding::LF;
            return;
        }
        if (sample[i] == '\r') {
            lineEnding_ = i + 1 < got && sample[i + 1] == '\n' ? LineEnding::CRLF : LineEnding::CR;
            return;
        }
    }
}

int XTextFile::Convert(int byte) const noexcept
{
    // Values below 0x80 come back unchanged, so separators, quotes and line ends are never
    // translated.
    if (convert_ == nullptr || byte < 0x80) {
        return byte;
    }
    return convert_(static_cast<unsigned char>(byte));
}

int XTextFile::GetChar()
{
    return Convert(ReadByte());
}

int XTextFile::PeekChar()
{
    return Convert(PeekByte());
}

int XTextFile::ReadField(XString& field, const char* stops)
{
    const char separatorStops[2] = {separator_, '\0'};
    if (stops == nullptr) {
        stops = separatorStops;
    }
    std::string text;
    bool first = true;
    int ender = EndOfFile;
    for (;;) {
        const int c = PeekChar();
        // Peeked, not read, so the line end stays in the file for SkipLineEnds and the caller
        // learns which one ended the field.
        if (c == EndOfFile || IsLineEnd(c)) {
            ender = c;
            break;
        }
        GetChar();
        // A zero byte is kept out because strchr would match the terminator of the stop set.
        if (c != 0 && std::strchr(stops, c) != nullptr) {
            ender = c;
            break;
        }
        // The quote's index in the opening set picks the closing quote at the same index; when the
        // closing set is too short, the quote closes itself.
        const std::size_t quote = openingQuotes_.find(static_cast<char>(c));
        if (quote != std::string::npos &&
            (first || ignoredQuotes_.find(static_cast<char>(c)) == std::string::npos)) {
            const char closing = quote < closingQuotes_.size() ? closingQuotes_[quote] : static_cast<char>(c);
            for (;;) {
                const int q = PeekChar();
                if (q == EndOfFile || IsLineEnd(q)) {
                    break;
                }
                GetChar();
                // A closing quote followed by another gives one literal quote; with '"' as the
                // quote, "a""b" reads as a"b.
                if (q == static_cast<unsigned char>(closing)) {
                    if (PeekChar() != static_cast<unsigned char>(closing)) {
                        break;
                    }
                    GetChar();
                }
                text += static_cast<char>(q);
            }
        } else {
            text += static_cast<char>(c);
        }
        // Cleared after any character, a quoted part included, so later ignored quotes stay
        // literal and unquoted text after a closing quote joins the same field.
        first = false;
    }
    field = XString(std::move(text));
    return ender;
}

int XTextFile::SkipBlanks()
{
    for (;;) {
        const int c = PeekChar();
        // A tab that separates fields is not a blank: skipping it would lose an empty field.
        if (c != ' ' && (c != '\t' || separator_ == '\t')) {
            return c;
        }
        GetChar();
    }
}

void XTextFile::SkipToEndOfLine()
{
    for (int c = PeekChar(); c != EndOfFile && !IsLineEnd(c); c = PeekChar()) {
        GetChar();
    }
}

void XTextFile::SkipLineEnds()
{
    for (;;) {
        const int c = PeekChar();
        if (c == '\n') {
            GetChar();
        } else if (c == '\r') {
            // A CR LF pair counts as one line end, as does a lone CR or LF.
            GetChar();
            if (PeekChar() == '\n') {
                GetChar();
            }
        } else {
            return;
        }
        // Counted once per line end, so "\r\n\n" adds two and every empty line is counted.
        ++lineCount_;
    }
}
