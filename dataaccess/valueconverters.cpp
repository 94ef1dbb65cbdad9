// The general converters every engine may attach to an output column.
#include "dataaccess/dataaccessbase.h"

#include "log/logmanager.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

// Trimmed text compared with any of the words, ignoring case.
bool IsOneOf(const XString& text, std::initializer_list<const char*> words)
{
    // Exact match ignoring case, with no trimming done here; callers pass ValueText, which is
    // already trimmed. An empty word list gives false.
    for (const char* word : words) {
        if (text.CompareNoCase(word) == 0) {
            return true;
        }
    }
    return false;
}

XString Printed(const char* format, double value)
{
    XString text;
    text.Format(64, format, value);
    return text;
}

// Where the digits of a phone number get their separators, by digit count; applied from the
// highest position down, each position counting in the text as it grows.
struct PhoneLayout
{
    // The digit count after the extension is cut off; a count with no entry in the table fails to
    // parse.
    std::size_t length;
    std::initializer_list<std::pair<std::size_t, const char*>> insertions;
};

// For 10 digits "5551234567": "-" at 6 gives "555123-4567", then " " at 3 gives "555 123-4567".
// For 11 digits "15551234567" the result is "+1-555-123-4567". Lengths 8 and 9 are accepted but
// left bare.
const PhoneLayout kPhoneLayouts[] = {
    {7, {{3, "-"}}},
    {8, {}},
    {9, {}},
    {10, {{6, "-"}, {3, " "}}},
    {11, {{7, "-"}, {4, "-"}, {1, "-"}, {0, "+"}}},
    {12, {{8, "-"}, {5, " "}, {2, " "}, {0, "+"}}},
    {13, {{9, "-"}, {6, " "}, {3, " "}, {0, "+"}}},
    {14, {{10, "-"}, {7, " "}, {4, " "}, {0, "+"}}},
};

} // namespace

XString DataAccessBase::Join(const XString& a, const XString& b, const char* separator)
{
    // The separator appears only when both parts are non-empty, so an empty extension adds no "
    // x".
    if (a.IsEmpty()) {
        return b;
    }
    if (b.IsEmpty()) {
        return a;
    }
    return a + separator + b;
}

bool DataAccessBase::IsStudentWanted(const XString& /*studentKey*/)
{
    // Every key is wanted, an empty key included.
    return true;
}

XString DataAccessBase::ValueText()
{
    const DataAccessField* field = CurrentField();
    if (field == nullptr) {
        return XString();
    }
    XString text = GetString(field);
    text.Trim();
    return OneLine(std::move(text));
}

XString DataAccessBase::ValueTrimmed()
{
    const DataAccessField* field = CurrentField();
    // Unlike ValueText, control characters are kept here.
    return field == nullptr ? XString() : GetString(field).Trim();
}

XString DataAccessBase::ValueUpper()
{
    return ValueText().MakeUpper();
}

XString DataAccessBase::ValueQuoted()
{
    return "\"" + ValueText() + "\"";
}

XString DataAccessBase::ZeroBlank(const XString& text)
{
    // Only the exact text "0" blanks; "0.00" or "00" stay as they are.
    return text == "0" ? XString() : text;
}

XString DataAccessBase::ValueZeroBlank()
{
    return ZeroBlank(ValueText());
}

XString DataAccessBase::ValueNABlank()
{
    XString text = ValueText();
    // Case matters: "n/a" is kept.
    return text == "N/A" ? XString() : text;
}

XString DataAccessBase::ValuePhone()
{
    // N/A is blanked first, so it reaches PhoneFormat as empty text and logs no warning.
    return PhoneFormatLogged(ValueNABlank());
}

XString DataAccessBase::ValueNoLineBreaks()
{
    return ValueText().Replace('\r', ' ').Replace('\n', ' ');
}

XString DataAccessBase::ValueOneLine()
{
    return OneLine(ValueText());
}

XString DataAccessBase::OneLine(XString text)
{
    // Every value of a table passes here: changed in place, no copy. TAB, CR, LF and every other
    // control character become blanks.
    text.BlankControls();
    return text;
}

XString DataAccessBase::ValueMoney()
{
    const DataAccessField* field = CurrentField();
    // Two decimals after the dollar sign: 12.5 prints as "$12.50".
    return field == nullptr ? XString() : "$" + XString(GetDouble(field), 2);
}

XString DataAccessBase::ValueDate()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : GetDate(field).Format(Settings().dateFormat.c_str());
}

XString DataAccessBase::DateTextOf(const DataAccessField* field)
{
    const DataAccessField* source = field != nullptr ? field : CurrentField();
    if (source == nullptr) {
        return XString();
    }
    const XDate date = GetDate(source);
    // The date 1900-01-01 reads as blank, as does a missing field.
    if (date == XDate::FromYMD(1900, 1, 1)) {
        return XString();
    }
    return date.Format(Settings().dateFormat.c_str());
}

XString DataAccessBase::DateTextOrBlankOf(const DataAccessField* field)
{
    const DataAccessField* source = field != nullptr ? field : CurrentField();
    if (source == nullptr) {
        return XString();
    }
    const XDate date = GetDate(source);
    // Besides none and a zero day, 1899-12-30, the automation date 0.0, blanks too; DateTextOf
    // then reads the date again and also blanks 1900-01-01.
    if (date.IsNone() || date.Day() == 0 || date == XDate::FromYMD(1899, 12, 30)) {
        return XString();
    }
    return DateTextOf(source);
}

XString DataAccessBase::ValueDateZeroBlank()
{
    return ZeroBlank(ValueDate());
}

XString DataAccessBase::ValueTime()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : GetTime(field).Format(Settings().timeFormat.c_str());
}

XString DataAccessBase::ValueDateTime()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : GetDateTime(field).Format(Settings().dateTimeFormat.c_str());
}

XString DataAccessBase::ValueDateTimeAsDate()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : GetDateTime(field).Format(Settings().dateFormat.c_str());
}

XString DataAccessBase::ValueInt()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : XString(int32_t{GetInt(field)});
}

XString DataAccessBase::ValueIntZeroBlank()
{
    return ZeroBlank(ValueInt());
}

bool DataAccessBase::ValueBool(const DataAccessField* field)
{
    const DataAccessField* source = field != nullptr ? field : CurrentField();
    // A missing field, whether passed in or current, reads as false.
    return source != nullptr && GetBool(source);
}

XString DataAccessBase::YesNo(bool flag)
{
    return flag ? "Yes" : "No";
}

XString DataAccessBase::ValueYesNo()
{
    return YesNo(ValueBool());
}

XString DataAccessBase::ValueNoYes()
{
    return YesNo(!ValueBool());
}

XString DataAccessBase::NoYesOf(const DataAccessField* field)
{
    // A null field reads as false, so this returns "Yes".
    return YesNo(!(field != nullptr && GetBool(field)));
}

XString DataAccessBase::YesBlank(bool flag)
{
    return flag ? "Yes" : "";
}

XString DataAccessBase::ValueYesBlank()
{
    return YesBlank(ValueBool());
}

XString DataAccessBase::YesBlankOf(const DataAccessField* field)
{
    return YesBlank(field != nullptr && GetBool(field));
}

XString DataAccessBase::ValueOneZero()
{
    return ValueBool() ? "1" : "0";
}

XString DataAccessBase::ValueOneZeroText()
{
    const XString text = ValueText();
    // Empty, "1" and "0" pass through unchanged; "Yes" or "y" gives "1", "No" or "n" gives "0",
    // and any other text, "true" included, gives empty.
    if (text.IsEmpty() || text == "1" || text == "0") {
        return text;
    }
    if (IsOneOf(text, {"yes", "y"})) {
        return "1";
    }
    if (IsOneOf(text, {"no", "n"})) {
        return "0";
    }
    return XString();
}

bool DataAccessBase::IsTrueText()
{
    const XString text = ValueText();
    return text == "1" || IsOneOf(text, {"yes", "y"});
}

XString DataAccessBase::ValueWholeNumber()
{
    const DataAccessField* field = CurrentField();
    // Rounded, so that 2.9999999 read from a float column prints as 3.
    return field == nullptr ? XString() : Printed("%.0f", std::round(GetDouble(field)));
}

XString DataAccessBase::ValueFloat()
{
    const DataAccessField* field = CurrentField();
    return field == nullptr ? XString() : Printed("%f", GetFloat(field));
}

XString DataAccessBase::NumberTextOf(const DataAccessField* field)
{
    const DataAccessField* source = field != nullptr ? field : CurrentField();
    return source == nullptr ? XString() : Printed("%.0f", GetFloat(source));
}

XString DataAccessBase::ValueActivityKind()
{
    const XString text = ValueText();
    // A match returns the word in lower case, so "Lunch" gives "lunch"; text that matches none is
    // returned unchanged.
    for (const char* kind : {"activity", "athletic", "class", "enrollment", "lunch", "transit"}) {
        if (text.CompareNoCase(kind) == 0) {
            return kind;
        }
    }
    return text;
}

XString DataAccessBase::GsPrefix(const XString& text)
{
    return "gs_" + text;
}

XString DataAccessBase::ValueGsPrefix()
{
    return GsPrefix(ValueText());
}

void DataAccessBase::BuildRelationshipTable()
{
    relationships_.clear();
    // Keys are upper case and letters only, the form RelationshipCategory makes of its input. This
    // must run before any lookup, or every text reads as "Contact".
    for (const char* word : {"MOTHER", "MOM", "FATHER", "DAD", "BROTHER", "SISTER", "AUNT", "UNCLE",
                             "GRANDMOTHER", "GRANDMA", "GRANDFATHER", "GRANDPA", "PARTNER"}) {
        relationships_.emplace(word, "Family");
    }
    for (const char* word : {"DOCTOR", "DENTIST", "DR"}) {
        relationships_.emplace(word, "Health");
    }
    for (const char* word : {"EMERGENCY", "GUARDIAN"}) {
        relationships_.emplace(word, "Emergency");
    }
}

XString DataAccessBase::RelationshipCategory(const XString& text) const
{
    XString word(text);
    // The "'S" goes before punctuation is stripped; otherwise "MOTHER'S" would become "MOTHERS"
    // and miss the table.
    word.MakeUpper().RemoveAll("'S");
    // Letters only: every other printable ASCII character goes.
    word.RemoveRange(32, 64).RemoveRange(91, 96).RemoveRange(123, 126);
    // Example: "Step-Mother's" becomes "STEP-MOTHER", then "STEPMOTHER", then "MOTHER", giving
    // "Family".
    word.RemoveAll("STEP");
    const auto it = relationships_.find(word);
    return it == relationships_.end() ? XString("Contact") : it->second;
}

XString DataAccessBase::IntZeroBlankOf(const DataAccessField* field)
{
    return field == nullptr ? XString() : ZeroBlank(XString(int32_t{GetInt(field)}));
}

XString DataAccessBase::FlagYN()
{
    const XString text = ValueText();
    if (text.IsEmpty()) {
        return text;
    }
    // Only an upper-case "X" counts as yes; "x" falls through to empty.
    if (text == "1" || text == "X" || IsOneOf(text, {"yes", "y"})) {
        return "Y";
    }
    if (text == "0" || IsOneOf(text, {"no", "n"})) {
        return "N";
    }
    return XString();
}

XString DataAccessBase::PhoneFormat(const XString& text, XString& warning)
{
    warning = XString();
    if (text.IsEmpty()) {
        return text;
    }
    XString digits(text);
    // Separators are removed before the extension is looked for, so "555-123-4567 ext 12" becomes
    // "5551234567ext12".
    digits.RemoveChars("() -");

    XString extension;
    // The first marker found wins, and "ext" is tried before "x", so "ext12" leaves "12" and not
    // "t12".
    for (const char* marker : {"ext", "Ext", "x"}) {
        const std::size_t at = digits.Find(marker);
        if (at != XString::npos) {
            extension = digits.Mid(at + std::char_traits<char>::length(marker));
            digits.Truncate(at);
            break;
        }
    }

    // A sign or any other leftover character fails here, so "+15551234567" gets the warning.
    if (digits.IsDigits()) {
        for (const PhoneLayout& layout : kPhoneLayouts) {
            if (layout.length == digits.Length()) {
                for (const auto& [position, separator] : layout.insertions) {
                    digits.Insert(separator, position);
                }
                // With the example above the result is "555 123-4567 x12".
                return Join(digits, extension, " x");
            }
        }
    }
    warning =
        "Phone number: " + text +
        ", cannot parse into right format.  This means that the phone number in your database is not in "
        "phone number format.";
    // Exactly as given: the extension is part of the text already.
    return text;
}

XString DataAccessBase::PhoneFormatLogged(const XString& text)
{
    XString warning;
    XString formatted = PhoneFormat(text, warning);
    if (!warning.IsEmpty()) {
        // Logged at the informational level; the text is returned in either case, formatted or as
        // given.
        LogMessage(LogManager::Informational, warning);
    }
    return formatted;
}
