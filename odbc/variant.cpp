#include "odbc/variant.h"

#include <cmath>
#include <utility>

namespace odbc {

double Decimal::ToDouble() const noexcept
{
    const double magnitude = static_cast<double>(hi32) * 18446744073709551616.0 + static_cast<double>(lo64);
    const double value = magnitude / std::pow(10.0, scale);
    return IsNegative() ? -value : value;
}

bool Decimal::Parse(std::string_view text, Decimal& out) noexcept
{
    constexpr unsigned __int128 kMax = (static_cast<unsigned __int128>(1) << 96) - 1;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned __int128 magnitude = 0;
    unsigned scale = 0;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        digits = true;
        if (point && scale == kMaxScale) {
            continue; // beyond what a DECIMAL can hold
        }
        const unsigned __int128 next = magnitude * 10 + static_cast<unsigned>(c - '0');
        if (next > kMax) {
            if (point) {
                continue; // keep the precision that fits
            }
            return false;
        }
        magnitude = next;
        if (point) {
            ++scale;
        }
    }
    if (!digits) {
        return false;
    }
    out.scale = static_cast<uint8_t>(scale);
    out.sign = negative && magnitude != 0 ? kNegative : 0;
    out.hi32 = static_cast<uint32_t>(magnitude >> 64);
    out.lo64 = static_cast<uint64_t>(magnitude);
    return true;
}

Variant Variant::FromDecimal(const Decimal& value)
{
    Variant v(VT_DECIMAL);
    v.dec_ = value;
    return v;
}

Variant Variant::Text(std::string windows1252)
{
    Variant v(VT_BSTR);
    v.text_ = std::move(windows1252);
    v.view_ = v.text_;
    return v;
}

Variant::Variant(const Variant& other)
    : vt_(other.vt_), i64_(other.i64_), dec_(other.dec_), text_(other.text_), view_(other.view_)
{
    if (other.view_.data() == other.text_.data()) {
        view_ = text_;
    }
}

Variant::Variant(Variant&& other) noexcept
    : vt_(other.vt_), i64_(other.i64_), dec_(other.dec_), view_(other.view_)
{
    const bool owned = other.view_.data() == other.text_.data();
    text_ = std::move(other.text_);
    if (owned) {
        view_ = text_;
    }
    other.view_ = {};
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        const bool owned = other.view_.data() == other.text_.data();
        vt_ = other.vt_;
        i64_ = other.i64_;
        dec_ = other.dec_;
        text_ = std::move(other.text_);
        view_ = owned ? std::string_view(text_) : other.view_;
        other.view_ = {};
    }
    return *this;
}

int64_t Variant::Int() const noexcept
{
    switch (vt_) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
        return i64_;
    case VT_UI8:
        return static_cast<int64_t>(u64_);
    default:
        return 0;
    }
}

double Variant::Real() const noexcept
{
    switch (vt_) {
    case VT_R8:
    case VT_DATE:
        return f64_;
    case VT_R4:
        return f32_;
    default:
        return 0.0;
    }
}

bool operator==(const Variant& a, const Variant& b) noexcept
{
    if (a.vt_ != b.vt_) {
        return false;
    }
    switch (a.vt_) {
    case VT_EMPTY:
    case VT_NULL:
        return true;
    case VT_R4:
        return a.f32_ == b.f32_;
    case VT_R8:
    case VT_DATE:
        return a.f64_ == b.f64_;
    case VT_BOOL:
        return a.b_ == b.b_;
    case VT_DECIMAL:
        return a.dec_ == b.dec_;
    case VT_BSTR:
        return a.view_ == b.view_;
    default:
        return a.i64_ == b.i64_;
    }
}

} // namespace odbc
