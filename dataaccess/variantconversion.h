#pragma once

#include "foundation/xdatetime.h"
#include "foundation/xstring.h"
#include "odbc/variant.h"

// How a value as the provider delivers it reads as text, number, boolean or date. Types a
// conversion does not handle read as empty text, 0, false or none, never as an error.
class VariantConversion
{
public:
    static XString Text(const odbc::Variant& value);
    static int Int(const odbc::Variant& value);
    static float Float(const odbc::Variant& value);
    // As Float, and a currency amount reads as its value.
    static double Double(const odbc::Variant& value);
    static bool Bool(const odbc::Variant& value);
    // None unless the value is a date; the OLE date 0.0 is none as well.
    static XDate Date(const odbc::Variant& value);
    static XTime Time(const odbc::Variant& value);
    static XDateTime DateTime(const odbc::Variant& value);

    // A real number with at most four decimals and no trailing zeros or point ("2.5", "3").
    static XString RealText(double value);
};
