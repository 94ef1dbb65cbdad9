/*
 * Turns an ODBC Variant into text, integer, real, boolean or date values by switching on its base
 * type, with the flag bits masked off. Integer kinds are grouped by IsInteger. Float and Double go
 * straight through RealValue, while Int and Bool call it only for their real types. Text has its
 * own switch that mirrors RealValue's and adds dates.
 */
#include "dataaccess/variantconversion.h"

#include <cmath>
#include <cstdint>

using odbc::Variant;
using odbc::VarType;

namespace {

// The VARIANT's base type: the flag bits above the low 12 are ignored.
VarType BaseType(const Variant& value)
{
    return static_cast<VarType>(value.Type() & 0x0FFF);
}

bool IsInteger(VarType type)
{
    switch (type) {
    case odbc::VT_I1:
    case odbc::VT_I2:
    case odbc::VT_I4:
    case odbc::VT_INT:
    case odbc::VT_UI1:
    case odbc::VT_UI2:
    case odbc::VT_UI4:
    case odbc::VT_I8:
    case odbc::VT_UI8:
        return true;
    default:
        return false;
    }
}

// The low 64 bits of the magnitude, scaled and signed.
double DecimalValue(const odbc::Decimal& value)
{
    // Example: lo64 12345 with scale 2 gives 123.45; the sign is applied after scaling.
    double result = static_cast<double>(value.lo64) / std::pow(10.0, value.scale);
    return value.IsNegative() ? -result : result;
}

double TextNumber(std::string_view text)
{
    const XString number(text);
    return number.IsNumber() ? number.ToDouble() : 0.0;
}

double RealValue(const Variant& value)
{
    const VarType type = BaseType(value);
    // Tested before IsInteger, which also accepts VT_UI8, so that this type is read through UInt
    // rather than Int.
    if (type == odbc::VT_UI8) {
        return static_cast<double>(value.UInt());
    }
    if (IsInteger(type)) {
        return static_cast<double>(value.Int());
    }
    switch (type) {
    case odbc::VT_R4:
        return value.Float();
    case odbc::VT_R8:
        return value.Real();
    case odbc::VT_DECIMAL:
        return DecimalValue(value.DecimalValue());
    case odbc::VT_BOOL:
        return value.BoolValue() ? 1.0 : 0.0;
    case odbc::VT_BSTR:
        // Text that is not a number reads as 0.0.
        return TextNumber(value.TextValue());
    default:
        return 0.0;
    }
}

} // namespace

XString VariantConversion::RealText(double value)
{
    // Four decimals first, then trailing zeros and a bare point are cut: 2.5 gives "2.5000", then
    // "2.5"; 3 gives "3.0000", then "3." and "3".
    XString text(value, 4);
    std::size_t length = text.Length();
    while (length > 0 && text[length - 1] == '0') {
        --length;
    }
    if (length > 0 && text[length - 1] == '.') {
        --length;
    }
    return text.Truncate(length);
}

XString VariantConversion::Text(const Variant& value)
{
    const VarType type = BaseType(value);
    if (type == odbc::VT_UI8) {
        return XString(std::to_string(value.UInt()));
    }
    if (IsInteger(type)) {
        return XString(std::to_string(value.Int()));
    }
    switch (type) {
    case odbc::VT_R4:
        return RealText(value.Float());
    case odbc::VT_R8:
        return RealText(value.Real());
    case odbc::VT_DECIMAL:
        return RealText(DecimalValue(value.DecimalValue()));
    case odbc::VT_BOOL:
        return value.BoolValue() ? "True" : "False";
    case odbc::VT_BSTR:
        return XString(value.TextValue());
    case odbc::VT_DATE:
        // A fixed layout, not the date format from the settings.
        return XDateTime::FromAutomation(value.OleDate()).Format("YYYY/MM/DD HH:NN:SS");
    default:
        return XString();
    }
}

int VariantConversion::Int(const Variant& value)
{
    const VarType type = BaseType(value);
    if (IsInteger(type)) {
        // The 64-bit kinds keep their low 32 bits.
        return static_cast<int32_t>(static_cast<uint32_t>(value.UInt() & 0xFFFFFFFFu));
    }
    switch (type) {
    case odbc::VT_R4:
    case odbc::VT_R8:
    case odbc::VT_DECIMAL: {
        // Truncated toward zero: 2.9 gives 2 and -2.9 gives -2. NaN, infinity or a value outside
        // the 32-bit range gives 0 rather than overflowing.
        const double real = std::trunc(RealValue(value));
        if (!std::isfinite(real) || real < INT32_MIN || real > INT32_MAX) {
            return 0;
        }
        return static_cast<int>(real);
    }
    case odbc::VT_BOOL:
        return value.BoolValue() ? 1 : 0;
    case odbc::VT_BSTR: {
        const XString text(value.TextValue());
        // Only text that IsDigits accepts is converted; any other text reads as 0.
        return text.IsDigits() ? text.ToInt() : 0;
    }
    default:
        return 0;
    }
}

float VariantConversion::Float(const Variant& value)
{
    return static_cast<float>(RealValue(value));
}

double VariantConversion::Double(const Variant& value)
{
    if (BaseType(value) == odbc::VT_CY) {
        // Currency is stored scaled by 10000, so 25000 reads as 2.5. Float does not test for this
        // type and gives 0.0.
        return static_cast<double>(value.CurrencyValue()) / 10000.0;
    }
    return RealValue(value);
}

bool VariantConversion::Bool(const Variant& value)
{
    const VarType type = BaseType(value);
    if (IsInteger(type)) {
        return value.UInt() != 0;
    }
    switch (type) {
    case odbc::VT_R4:
    case odbc::VT_R8:
        return RealValue(value) != 0.0;
    case odbc::VT_DECIMAL:
        // Only the low 64 bits are tested, so the sign makes no difference.
        return value.DecimalValue().lo64 != 0;
    case odbc::VT_BOOL:
        return value.BoolValue();
    case odbc::VT_BSTR: {
        const std::string_view text = value.TextValue();
        // Any non-empty text other than exactly "0" reads as true.
        return !text.empty() && text != "0";
    }
    default:
        return false;
    }
}

XDate VariantConversion::Date(const Variant& value)
{
    // Any other type gives a default-constructed XDate.
    return BaseType(value) == odbc::VT_DATE ? XDate::FromAutomation(value.OleDate()) : XDate();
}

XTime VariantConversion::Time(const Variant& value)
{
    return BaseType(value) == odbc::VT_DATE ? XTime::FromAutomation(value.OleDate()) : XTime();
}

XDateTime VariantConversion::DateTime(const Variant& value)
{
    return BaseType(value) == odbc::VT_DATE ? XDateTime::FromAutomation(value.OleDate()) : XDateTime();
}
