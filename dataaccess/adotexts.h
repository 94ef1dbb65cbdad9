#pragma once

#include "foundation/xstring.h"
#include "odbc/error.h"

// The texts ADO failures and column types are reported with.
class AdoTexts
{
public:
    // One "Error number: <hex>\t<description>\r\n" line per provider error, then the COM error
    // block: code, its meaning, source and description.
    static XString ComErrorText(const odbc::Errors& errors, const odbc::ComError& error);
    // The meaning of an ADO field status value.
    static const char* FieldStatusText(int status) noexcept;
    // The name of an ADO data type value.
    static const char* DataTypeName(int type) noexcept;
};
