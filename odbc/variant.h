#pragma once

#include "odbc/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace odbc {

// A DECIMAL as OLE automation holds it: a 96-bit magnitude, a power-of-ten scale and a sign.
struct Decimal
{
    static constexpr uint8_t kNegative = 0x80;
    static constexpr uint8_t kMaxScale = 28;

    uint8_t scale = 0;
    uint8_t sign = 0; // kNegative or 0
    uint32_t hi32 = 0;
    uint64_t lo64 = 0;

    bool IsNegative() const noexcept { return (sign & kNegative) != 0; }
    // The full 96-bit magnitude scaled and signed; may lose precision beyond 15 digits.
    double ToDouble() const noexcept;

    // Parses a plain decimal text ("-123.4500", "7", ".5"). Fraction digits beyond the largest
    // scale are dropped. Returns false for text that is not a number or does not fit 96 bits.
    static bool Parse(std::string_view text, Decimal& out) noexcept;

    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// A small VARIANT: the value of one field of the current row. Text is held as Windows-1252.
class Variant
{
public:
    Variant() = default;
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() = default;

    static Variant Null();
    static Variant I1(int8_t value);
    static Variant UI1(uint8_t value);
    static Variant I2(int16_t value);
    static Variant UI2(uint16_t value);
    static Variant UI4(uint32_t value);
    static Variant UI8(uint64_t value);
    static Variant I4(int32_t value);
    static Variant I8(int64_t value);
    static Variant R4(float value);
    static Variant R8(double value);
    static Variant Bool(bool value);
    // An OLE automation date: days since 30 December 1899, the time of day as the fraction.
    static Variant Date(double oleDate);
    // A currency amount in units of 1/10000.
    static Variant Currency(int64_t scaledBy10000);
    static Variant FromDecimal(const Decimal& value);
    static Variant Text(std::string windows1252);
    // Text that lives elsewhere: a record set lends the text of its rows this way, valid until
    // the record set is closed or opened again. Copies of the Variant borrow it too.
    static Variant BorrowedText(std::string_view windows1252);

    VarType Type() const noexcept { return vt_; }
    bool IsNull() const noexcept { return vt_ == VT_NULL; }
    bool IsEmpty() const noexcept { return vt_ == VT_EMPTY; }

    // The integer of the VT_I1 ... VT_I8 / VT_UI1 ... VT_UI4 kinds, sign-extended; 0 otherwise.
    int64_t Int() const noexcept;
    // The unsigned 64-bit value of VT_UI8 (and the bits of the other integer kinds).
    uint64_t UInt() const noexcept { return vt_ == VT_UI8 ? u64_ : static_cast<uint64_t>(i64_); }
    // VT_R8 / VT_R4 value, or the OLE date of VT_DATE; 0 otherwise.
    double Real() const noexcept;
    float Float() const noexcept { return vt_ == VT_R4 ? f32_ : static_cast<float>(Real()); }
    bool BoolValue() const noexcept { return vt_ == VT_BOOL && b_; }
    double OleDate() const noexcept { return vt_ == VT_DATE ? f64_ : 0.0; }
    int64_t CurrencyValue() const noexcept { return vt_ == VT_CY ? i64_ : 0; }
    const Decimal& DecimalValue() const noexcept { return dec_; }
    // The Windows-1252 text of VT_BSTR; empty otherwise.
    std::string_view TextValue() const noexcept { return view_; }

    friend bool operator==(const Variant& a, const Variant& b) noexcept;

private:
    explicit Variant(VarType vt) : vt_(vt) {}

    VarType vt_ = VT_EMPTY;
    union {
        int64_t i64_ = 0;
        uint64_t u64_;
        double f64_;
        float f32_;
        bool b_;
    };
    Decimal dec_;
    std::string text_;      // owned text
    std::string_view view_; // the text: text_ or borrowed
};

// The plain factories are inline: a record set builds one Variant per value read.
inline Variant Variant::Null()
{
    return Variant(VT_NULL);
}

inline Variant Variant::I1(int8_t value)
{
    Variant v(VT_I1);
    v.i64_ = value;
    return v;
}

inline Variant Variant::UI1(uint8_t value)
{
    Variant v(VT_UI1);
    v.i64_ = value;
    return v;
}

inline Variant Variant::I2(int16_t value)
{
    Variant v(VT_I2);
    v.i64_ = value;
    return v;
}

inline Variant Variant::UI2(uint16_t value)
{
    Variant v(VT_UI2);
    v.i64_ = value;
    return v;
}

inline Variant Variant::UI4(uint32_t value)
{
    Variant v(VT_UI4);
    v.i64_ = value;
    return v;
}

inline Variant Variant::UI8(uint64_t value)
{
    Variant v(VT_UI8);
    v.u64_ = value;
    return v;
}

inline Variant Variant::I4(int32_t value)
{
    Variant v(VT_I4);
    v.i64_ = value;
    return v;
}

inline Variant Variant::I8(int64_t value)
{
    Variant v(VT_I8);
    v.i64_ = value;
    return v;
}

inline Variant Variant::R4(float value)
{
    Variant v(VT_R4);
    v.f32_ = value;
    return v;
}

inline Variant Variant::R8(double value)
{
    Variant v(VT_R8);
    v.f64_ = value;
    return v;
}

inline Variant Variant::Bool(bool value)
{
    Variant v(VT_BOOL);
    v.b_ = value;
    return v;
}

inline Variant Variant::Date(double value)
{
    Variant v(VT_DATE);
    v.f64_ = value;
    return v;
}

inline Variant Variant::Currency(int64_t value)
{
    Variant v(VT_CY);
    v.i64_ = value;
    return v;
}

inline Variant Variant::BorrowedText(std::string_view value)
{
    Variant v(VT_BSTR);
    v.view_ = value;
    return v;
}

} // namespace odbc
