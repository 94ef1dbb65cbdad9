#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QString;

// 8-bit counted byte string (Windows-1252 text), always zero-terminated. Built on std::string so
// that short values (most database fields) need no heap block.
class XString
{
public:
    static constexpr std::size_t npos = std::string::npos;

    // Code pages for FromWide.
    enum class CodePage
    {
        Ansi, // Windows-1252
        Utf8
    };

    XString() = default;
    XString(const XString&) = default;
    XString(XString&&) noexcept = default;
    XString(const char* text); // NOLINT: implicit by design, as C strings are used everywhere
    XString(const char* text, std::size_t length);
    explicit XString(std::string_view text);
    explicit XString(std::string&& text) noexcept : text_(std::move(text)) {}
    explicit XString(char c);
    explicit XString(int32_t value);
    explicit XString(int64_t value);
    // Fixed-point decimal with the given number of decimals ("%.nf").
    XString(double value, int decimals);
    virtual ~XString() = default;

    XString& operator=(const XString& other);
    XString& operator=(XString&& other) noexcept = default;
    XString& operator=(const char* text);
    XString& Assign(const char* text, std::size_t length);

    XString& operator+=(const char* text);
    XString& operator+=(const XString& other);
    XString& operator+=(char c);
    XString& Append(const char* text, std::size_t length);

    const char* c_str() const noexcept { return text_.c_str(); }
    std::string_view View() const noexcept { return text_; }
    const std::string& Std() const noexcept { return text_; }
    std::size_t Length() const noexcept { return text_.size(); }
    bool IsEmpty() const noexcept { return text_.empty(); }
    // Index up to and including Length() (the terminator).
    char operator[](std::size_t index) const noexcept { return text_.c_str()[index]; }

    // Byte-wise; a null pointer counts as the empty string.
    bool operator==(const char* text) const noexcept;
    bool operator==(const XString& other) const noexcept { return text_ == other.text_; }
    // Three-way comparisons: the first differing bytes decide, compared as signed 8-bit values.
    int Compare(const char* text) const noexcept;
    int Compare(const XString& other) const noexcept;
    // Compares after upper-casing the ASCII letters of both sides.
    int CompareNoCase(const char* text) const noexcept;
    int CompareNoCase(const XString& other) const noexcept;
    bool operator<(const XString& other) const noexcept { return Compare(other) < 0; }

    XString Left(std::size_t count) const;
    XString Mid(std::size_t position) const;
    // Inserts text before the byte at position (appends when position is past the end).
    XString& Insert(const char* text, std::size_t position);
    XString& Insert(const XString& text, std::size_t position);

    // Position of the first c, or Length() when absent.
    std::size_t IndexOf(char c) const noexcept;
    // Position of the first occurrence of text, or npos when absent.
    std::size_t Find(const char* text, std::size_t from = 0) const noexcept;

    // The text between double quotation marks.
    XString Quoted() const;

    // Formats into a buffer of maxSize bytes (terminator included); longer results are cut.
    XString& Format(std::size_t maxSize, const char* format, ...) __attribute__((format(printf, 3, 4)));

    XString& Truncate(std::size_t length);

    XString& RemoveChars(const char* set);
    // Removes every byte whose unsigned value lies in [low, high].
    XString& RemoveRange(unsigned char low, unsigned char high);
    XString& RemoveAll(const char* text);
    XString& Replace(char from, char to);
    // Every control byte (see LineRule) becomes a space; clean text is only read.
    XString& BlankControls();

    XString& TrimLeft(const char* set);
    XString& TrimRight(const char* set);
    // White space (space, tab, line feed, vertical tab, form feed, carriage return) at both ends.
    XString& Trim();

    // ASCII letters only, as the C library does in the "C" locale.
    XString& MakeUpper();
    XString ToLower() const;

    // True when every byte is a decimal digit (true for the empty string).
    bool IsDigits() const noexcept;
    // True when every byte is a digit or a '.', with at most one '.' (true for the empty string).
    bool IsNumber() const noexcept;

    // C library conversions; 0 for text that is not a number.
    int32_t ToInt() const noexcept;
    float ToFloat() const noexcept;
    double ToDouble() const noexcept;

    // Windows-1252 to UTF-16 into the caller's buffer of capacity units; always terminated,
    // cut when the buffer is short. Returns the number of units written (terminator excluded).
    std::size_t ToWide(char16_t* buffer, std::size_t capacity) const noexcept;
    std::u16string ToWide() const;
    static XString FromWide(std::u16string_view text, CodePage codePage = CodePage::Ansi);
    // Text arriving from or going to Qt, through Windows-1252.
    static XString FromQString(const QString& text);
    QString ToQString() const;

private:
    std::string text_;
};

XString operator+(const XString& left, const XString& right);
XString operator+(const XString& left, const char* right);
XString operator+(const char* left, const XString& right);

// Byte-wise ordering of two strings, as used by sorted XVectors of strings.
int XStringCompare(const XString& left, const XString& right) noexcept;
