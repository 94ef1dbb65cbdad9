#pragma once

#include "foundation/xfile.h"
#include "foundation/xstring.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// A delimited text file: fields separated by one character, lines ended by CR LF when writing.
// Reading understands LF, CR LF and CR line ends and quoted fields: a field part that starts with an
// opening quote runs to the closing quote at the same index of the closing set, where two closing
// quotes in a row stand for one. Quotes in the ignored set only open a quoted part as the first
// character of a field. A quoted part ends at the end of the line at the latest.
class XTextFile : public XFile
{
public:
    enum class LineEnding
    {
        LF,
        CRLF,
        CR
    };
    enum CodePageMode
    {
        NoConversion = 0,
        // Reading a file with CR line ends converts Macintosh Roman to Windows-1252.
        MacToWindows = 2,
        // Reading a file with CR LF line ends converts Windows-1252 to Macintosh Roman.
        WindowsToMac = 3,
    };

    explicit XTextFile(char separator = '\t', const char* openingQuotes = nullptr,
                       const char* closingQuotes = nullptr, const char* ignoredQuotes = nullptr,
                       int codePageMode = NoConversion);

    void Open(const XFileSpec& spec, uint32_t mode, bool buffered = false) override;
    // Opens for buffered reading and finds the line ending from the first bytes of the file.
    void OpenRead(const XFileSpec& spec);

    // Reads the next field up to one of the stop characters (the separator when none are given).
    // Returns the character that ended it: a stop character (consumed), '\r' or '\n' (left for
    // SkipLineEnds), or EndOfFile.
    int ReadField(XString& field, const char* stops = nullptr);
    // Skips blanks and tabs; returns the next character (not consumed) or EndOfFile.
    int SkipBlanks();
    // Skips to the end of the current line, leaving the line end itself.
    void SkipToEndOfLine();
    // Skips line ends and empty lines, counting them.
    void SkipLineEnds();
    // The next character (converted as the code-page mode says), or EndOfFile.
    int GetChar();
    int PeekChar();

    // A separator first unless the line is empty so far, then the text as it is.
    void WriteField(std::string_view text)
    {
        // One room check for the separator and the text: this runs once per field of every row.
        char* out = Reserve(text.size() + 1);
        if (out != nullptr) {
            *out = separator_;
            out += lineStart_ ? 0 : 1;
            std::memcpy(out, text.data(), text.size());
            Commit(out + text.size());
        } else {
            if (!lineStart_) {
                Write(separator_);
            }
            Write(text);
        }
        lineStart_ = false;
    }
    void WriteField(const XString& text) { WriteField(text.View()); }
    void WriteField(const char* text) { WriteField(std::string_view(text == nullptr ? "" : text)); }
    void EndLine()
    {
        Write("\r\n", 2);
        lineStart_ = true;
        ++lineCount_;
    }

    bool AtLineStart() const noexcept { return lineStart_; }
    // Lines ended so far (written, or skipped while reading).
    uint32_t GetLineCount() const noexcept { return lineCount_; }
    LineEnding GetLineEnding() const noexcept { return lineEnding_; }
    char GetSeparator() const noexcept { return separator_; }

    // The 128-entry tables for bytes 0x80 to 0xFF; a character the other side lacks becomes '?'.
    static unsigned char MacRomanToWindows(unsigned char byte) noexcept;
    static unsigned char WindowsToMacRoman(unsigned char byte) noexcept;

private:
    int Convert(int byte) const noexcept;
    bool IsLineEnd(int c) const noexcept { return c == '\r' || c == '\n'; }
    void DetectLineEnding();

    char separator_;
    std::string openingQuotes_;
    std::string closingQuotes_;
    std::string ignoredQuotes_;
    int codePageMode_;
    bool lineStart_ = true;
    uint32_t lineCount_ = 0;
    LineEnding lineEnding_ = LineEnding::CRLF;
    // Set for reading when the code-page mode applies to the line ending found.
    unsigned char (*convert_)(unsigned char) noexcept = nullptr;
};
