/*
 * Implements XString, a byte string over std::string that treats a null const char* as empty and
 * compares bytes as signed 8-bit values. It converts to UTF-16 and QString through the
 * Windows-1252 table in cp1252, and through UTF-8 only when FromWide is asked for it. Assignments,
 * appends and inserts run inside Allocating, which turns std::bad_alloc and std::length_error into
 * an XException, so callers see one failure type. Slicing and insertion clamp out-of-range
 * positions instead of throwing. IndexOf reports a miss as the length, while Find keeps
 * std::string::npos.
 */
#include "foundation/xstring.h"

#include "foundation/cp1252.h"
#include "foundation/linerule.h"
#include "foundation/xexception.h"

#include <QString>
#include <QStringView>

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Includes vertical tab and form feed along with the usual blanks.
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

const char* OrEmpty(const char* text)
{
    // Every member taking a const char* reads null as the empty string.
    return text != nullptr ? text : "";
}

char UpperAscii(char c)
{
    // ASCII only: bytes of 0x80 and above keep their case.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The first differing bytes decide, compared as signed 8-bit values; a shorter string that is a
// prefix of the other orders first (its terminator meets a byte of the other).
int CompareBytes(std::string_view left, std::string_view right) noexcept
{
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes of 0x80 and above read as negative, so 0xE9 (-23) orders before 'A' (65).
        const auto a = static_cast<signed char>(left[i]);
        const auto b = static_cast<signed char>(right[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // The terminator (0) meets the other string's next byte.
    const auto next = static_cast<signed char>(left.size() < right.size() ? right[n] : left[n]);
    // For "ab" against "abc" the next byte 'c' is positive, so the shorter left gives -1; against
    // "ab" followed by byte 0xE9 that byte reads as -23, and the shorter "ab" orders after.
    const int sign = next > 0 ? 1 : -1;
    return left.size() < right.size() ? -sign : sign;
}

// decltype(auto) passes through whatever f returns, including void.
template <class F> decltype(auto) Allocating(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // Both failures become the same XException, with code 0.
        throw XException("Failed to allocate memory.", 0);
    } catch (const std::length_error&) {
        throw XException("Failed to allocate memory.", 0);
    }
}

} // namespace

XString::XString(const char* text) : text_(OrEmpty(text)) {}

// A null pointer gives an empty string, whatever the length.
XString::XString(const char* text, std::size_t length) : text_(text != nullptr ? text : "", text ? length : 0)
{
}

XString::XString(std::string_view text) : text_(text) {}

XString::XString(char c) : text_(1, c) {}

XString::XString(int32_t value) : text_(std::to_string(value)) {}

XString::XString(int64_t value) : text_(std::to_string(value)) {}

XString::XString(double value, int decimals)
{
    // Every value read from a decimal column comes this way: to_chars writes what "%.*f" writes,
    // without the format parsing.
    char buffer[384];
    // The fast path needs a finite value and non-negative decimals; 2.5 with 1 decimal gives
    // "2.5".
    if (std::isfinite(value) && decimals >= 0) {
        const auto [end, error] =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        // to_chars fails when the buffer is too small, such as with very many decimals, and the
        // snprintf path takes over.
        if (error == std::errc()) {
            text_.assign(buffer, end);
            return;
        }
    }
    // The first call only measures; a negative precision counts as omitted (six decimals), and
    // when nothing is measured the string stays empty.
    const int needed = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (needed > 0) {
        text_.resize(static_cast<std::size_t>(needed));
        std::snprintf(text_.data(), text_.size() + 1, "%.*f", decimals, value);
    }
}

XString& XString::operator=(const XString& other)
{
    // Self-assignment is skipped.
    if (this != &other) {
        Allocating([&] { text_ = other.text_; });
    }
    return *this;
}

XString& XString::operator=(const char* text)
{
    Allocating([&] { text_.assign(OrEmpty(text)); });
    return *this;
}

XString& XString::Assign(const char* text, std::size_t length)
{
    // A null pointer assigns an empty string, whatever the length.
    Allocating([&] { text_.assign(OrEmpty(text), text != nullptr ? length : 0); });
    return *this;
}

XString& XString::operator+=(const char* text)
{
    Allocating([&] { text_.append(OrEmpty(text)); });
    return *this;
}

XString& XString::operator+=(const XString& other)
{
    Allocating([&] { text_.append(other.text_); });
    return *this;
}

XString& XString::operator+=(char c)
{
    Allocating([&] { text_.push_back(c); });
    return *this;
}

XString& XString::Append(const char* text, std::size_t length)
{
    // A null pointer appends nothing.
    if (text != nullptr) {
        Allocating([&] { text_.append(text, length); });
    }
    return *this;
}

bool XString::operator==(const char* text) const noexcept
{
    // Equal to null exactly when empty.
    return text_ == OrEmpty(text);
}

int XString::Compare(const char* text) const noexcept
{
    return CompareBytes(text_, OrEmpty(text));
}

int XString::Compare(const XString& other) const noexcept
{
    return CompareBytes(text_, other.text_);
}

int XString::CompareNoCase(const XString& other) const noexcept
{
    return CompareNoCase(other.c_str());
}

int XString::CompareNoCase(const char* text) const noexcept
{
    const char* other = OrEmpty(text);
    // Comparison stops at the first zero byte of either string; "abc" against "ABD" compares 'C'
    // (67) with 'D' (68) and gives -1.
    for (std::size_t i = 0;; ++i) {
        const auto a = static_cast<signed char>(UpperAscii(text_.c_str()[i]));
        const auto b = static_cast<signed char>(UpperAscii(other[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (a == 0) {
            return 0;
        }
    }
}

XString XString::Left(std::size_t count) const
{
    // substr clamps the count, so Left(100) of "abc" is "abc".
    return XString(text_.substr(0, count));
}

XString XString::Mid(std::size_t position) const
{
    // A position at or past the end gives an empty string rather than throwing.
    if (position >= text_.size()) {
        return XString();
    }
    return XString(text_.substr(position));
}

XString& XString::Insert(const char* text, std::size_t position)
{
    // A position past the end appends.
    Allocating([&] { text_.insert(std::min(position, text_.size()), OrEmpty(text)); });
    return *this;
}

XString& XString::Insert(const XString& text, std::size_t position)
{
    Allocating([&] { text_.insert(std::min(position, text_.size()), text.text_); });
    return *this;
}

std::size_t XString::IndexOf(char c) const noexcept
{
    const std::size_t at = text_.find(c);
    // A miss returns the length, so Left(IndexOf('.')) keeps the whole string when there is no
    // dot.
    return at == std::string::npos ? text_.size() : at;
}

std::size_t XString::Find(const char* text, std::size_t from) const noexcept
{
    // A start past the end returns npos.
    return text_.find(OrEmpty(text), from);
}

XString XString::Quoted() const
{
    std::string out;
    Allocating([&] {
        out.reserve(text_.size() + 2);
        out += '"';
        out += text_;
        out += '"';
    });
    return XString(std::move(out));
}

XString& XString::Format(std::size_t maxSize, const char* format, ...)
{
    // maxSize counts the terminator, so zero leaves room for nothing.
    if (maxSize == 0) {
        text_.clear();
        return *this;
    }
    // Short results (the usual case) go through a stack buffer, so that a large maximum size
    // does not cost a large fill on every call.
    char local[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args; the copy serves the second pass.
    va_copy(again, args);
    const int written = std::vsnprintf(local, std::min(maxSize, sizeof local), OrEmpty(format), args);
    va_end(args);
    // A negative result means formatting failed, and the string becomes empty.
    if (written < 0) {
        text_.clear();
    } else if (static_cast<std::size_t>(written) < sizeof local || maxSize <= sizeof local) {
        // A result longer than the buffer was cut at maxSize - 1 bytes; never claim more than that.
        Assign(local, std::min(static_cast<std::size_t>(written), std::min(maxSize, sizeof local) - 1));
    } else {
        // With maxSize 1000 and a 300-byte result, local held only 255 bytes, so the string is
        // sized to 300 and written again; with maxSize 100 the branch above keeps 99 bytes.
        const std::size_t length = std::min(static_cast<std::size_t>(written), maxSize - 1);
        Allocating([&] { text_.resize(length); });
        std::vsnprintf(text_.data(), length + 1, OrEmpty(format), again);
    }
    va_end(again);
    return *this;
}

XString& XString::Truncate(std::size_t length)
{
    if (length < text_.size()) {
        // Only shortens; a longer length leaves the string unchanged.
        text_.resize(length);
    }
    return *this;
}

XString& XString::RemoveChars(const char* set)
{
    const std::string_view chars(OrEmpty(set));
    // Each byte found in the set is removed; a null set removes nothing.
    std::erase_if(text_, [&](char c) { return chars.find(c) != std::string_view::npos; });
    return *this;
}

XString& XString::RemoveRange(unsigned char low, unsigned char high)
{
    // Bytes are compared unsigned and inclusively, so 0x80 to 0xFF removes every non-ASCII byte.
    std::erase_if(text_, [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= low && u <= high;
    });
    return *this;
}

XString& XString::RemoveAll(const char* text)
{
    const std::string_view needle(OrEmpty(text));
    // An empty needle would match at every position without advancing.
    if (needle.empty()) {
        return *this;
    }
    std::size_t at = text_.find(needle);
    // Without a match the string is left as it is, with no copy made.
    if (at == std::string::npos) {
        return *this;
    }
    std::string out;
    Allocating([&] {
        out.reserve(text_.size());
        std::size_t from = 0;
        // Matches are removed left to right without overlap, so removing "aa" from "aaa" leaves
        // "a".
        while (at != std::string::npos) {
            out.append(text_, from, at - from);
            from = at + needle.size();
            at = text_.find(needle, from);
        }
        out.append(text_, from, std::string::npos);
    });
    text_ = std::move(out);
    return *this;
}

XString& XString::Replace(char from, char to)
{
    for (char& c : text_) {
        if (c == from) {
            c = to;
        }
    }
    return *this;
}

XString& XString::BlankControls()
{
    const std::size_t first = LineRule::firstControl(text_);
    // The start index found by firstControl is passed on so the blanking begins there.
    if (first != std::string_view::npos) {
        LineRule::blankControls(text_.data(), text_.size(), first);
    }
    return *this;
}

XString& XString::TrimLeft(const char* set)
{
    const std::size_t first = text_.find_first_not_of(OrEmpty(set));
    // A string made only of set bytes becomes empty.
    if (first == std::string::npos) {
        text_.clear();
    } else {
        text_.erase(0, first);
    }
    return *this;
}

XString& XString::TrimRight(const char* set)
{
    const std::size_t last = text_.find_last_not_of(OrEmpty(set));
    if (last == std::string::npos) {
        text_.clear();
    } else {
        text_.resize(last + 1);
    }
    return *this;
}

XString& XString::Trim()
{
    TrimRight(kWhiteSpace);
    return TrimLeft(kWhiteSpace);
}

XString& XString::MakeUpper()
{
    for (char& c : text_) {
        c = UpperAscii(c);
    }
    return *this;
}

XString XString::ToLower() const
{
    XString out(*this);
    for (char& c : out.text_) {
        c = LowerAscii(c);
    }
    return out;
}

bool XString::IsDigits() const noexcept
{
    // The empty string counts as digits.
    for (char c : text_) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool XString::IsNumber() const noexcept
{
    // The empty string, "." and "1." all pass; signs and exponents fail.
    bool point = false;
    for (char c : text_) {
        if (c == '.') {
            if (point) {
                return false;
            }
            point = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int32_t XString::ToInt() const noexcept
{
    // strtol skips leading white space, accepts a sign and stops at the first non-digit: "12ab"
    // gives 12, "ab" gives 0.
    return static_cast<int32_t>(std::strtol(text_.c_str(), nullptr, 10));
}

float XString::ToFloat() const noexcept
{
    // Like ToInt, strtof stops at the first unusable byte and gives 0 when nothing parses.
    return std::strtof(text_.c_str(), nullptr);
}

double XString::ToDouble() const noexcept
{
    return std::strtod(text_.c_str(), nullptr);
}

std::size_t XString::ToWide(char16_t* buffer, std::size_t capacity) const noexcept
{
    // With no room even for the terminator, nothing is written.
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    // One code unit per byte through the table, plus the terminator: capacity 4 and "hello" give
    // "hel", and 3 is returned.
    const std::size_t count = std::min(text_.size(), capacity - 1);
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = cp1252::ToUnicode(static_cast<unsigned char>(text_[i]));
    }
    buffer[count] = u'\0';
    return count;
}

std::u16string XString::ToWide() const
{
    return Allocating([&] { return cp1252::ToUtf16(text_); });
}

XString XString::FromWide(std::u16string_view text, CodePage codePage)
{
    return Allocating([&] {
        if (codePage == CodePage::Utf8) {
            // A view, not QString::fromUtf16: that one takes a leading U+FEFF or U+FFFE for a byte
            // order mark, dropping it or swapping the bytes of the whole text.
            const QByteArray utf8 = QStringView(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
            return XString(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        }
        return XString(cp1252::FromUtf16(text));
    });
}

XString XString::FromQString(const QString& text)
{
    return Allocating([&] { return XString(cp1252::FromQString(text)); });
}

QString XString::ToQString() const
{
    // Bytes are read as Windows-1252, not UTF-8.
    return cp1252::ToQString(text_);
}

XString operator+(const XString& left, const XString& right)
{
    XString out(left);
    out += right;
    return out;
}

XString operator+(const XString& left, const char* right)
{
    XString out(left);
    out += right;
    return out;
}

XString operator+(const char* left, const XString& right)
{
    XString out(left);
    out += right;
    return out;
}

int XStringCompare(const XString& left, const XString& right) noexcept
{
    return left.Compare(right);
}
