// The general converters, each written as the one column of a one-row table, the way the writer
// calls them.
#include "dataaccess/odbcdataaccess.h"
#include "dataaccess/tests/support.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace {

// What the one row's field holds, as each getter reads it.
struct FieldValue
{
    // Each getter of OneRowAccess reads one member. text feeds GetText and GetString, number feeds
    // GetInt, GetFloat and GetDouble through casts, flag feeds GetBool, and moment feeds the date
    // and time getters.
    const char* text = "";
    double number = 0;
    bool flag = false;
    XDateTime moment = {};
};

// A data access whose current query has one row holding one value.
class OneRowAccess : public ODBCDataAccess
{
public:
    OneRowAccess() : ODBCDataAccess(0, DBTypeOracleODBC) {}

    // The query and navigation overrides touch no database: the query "succeeds" with 0, reports
    // one record, and GetFirstRecord/GetNextRecord yield exactly one row to the writer.
    int ExecuteQuery() override { return 0; }
    int GetRecordCount() override { return 1; }
    bool GetFirstRecord() override { return true; }
    bool GetNextRecord() override { return false; }
    // Every getter returns an empty, zero, false or default value for a null field. That is where
    // the "without a field" cases get "", "No" or "Yes".
    XString GetText(const DataAccessField* field) override { return field ? XString(value.text) : XString(); }
    XString GetString(const DataAccessField* field) override
    {
        // Trims and removes TABs from the raw text, so "  a b  " reaches ValueTrimmed already as
        // "a b".
        return GetText(field).Trim().RemoveChars("\t");
    }
    int GetInt(const DataAccessField* field) override { return field ? static_cast<int>(value.number) : 0; }
    float GetFloat(const DataAccessField* field) override
    {
        return field ? static_cast<float>(value.number) : 0;
    }
    double GetDouble(const DataAccessField* field) override { return field ? value.number : 0; }
    bool GetBool(const DataAccessField* field) override { return field != nullptr && value.flag; }
    XDate GetDate(const DataAccessField* field) override { return field ? value.moment.Date() : XDate(); }
    XDateTime GetDateTime(const DataAccessField* field) override
    {
        return field ? value.moment : XDateTime();
    }
    XTime GetTime(const DataAccessField* field) override { return field ? value.moment.Time() : XTime(); }

    FieldValue value;
};

// converter is called by the export column for the one row. noField leaves the column without a
// table, so every getter it calls receives a null field.
struct ConverterCase
{
    const char* name;
    std::function<XString(OneRowAccess&)> converter;
    FieldValue value;
    const char* expected;
    // The column has no database field.
    bool noField = false;
};

// 2 March 2015, 09:05:03. The expected texts show dates as mm/dd/yyyy and times as h:mm:ss AM/PM
// without a leading zero on the hour.
const XDateTime kMorning(XDate::FromYMD(2015, 3, 2), XTime::FromHMS(9, 5, 3));

// Builds a one-table, one-column export in the given folder, writes it, and returns the single
// written line without its CRLF. The folder must be set before StartTableQuery names the output
// file, and the column must be added before WriteTable.
XString Written(const ConverterCase& c, const QString& folder)
{
    OneRowAccess access;
    access.value = c.value;
    EXPECT_TRUE(access.SetPDEFolder(folder));
    access.StartTableQuery("Converters", "Converters.pef", false);
    // With noField the column gets a null table, so the converter's getters see a null field.
    ODBCTable* table = c.noField ? nullptr : access.AddTable("T", "t", false);
    // The lambda captures the object by pointer and the case by reference. Both stay valid because
    // WriteTable calls it before Written returns.
    OneRowAccess* self = &access;
    access.AddExportField(
        table, "VALUE", [self, &c] { return c.converter(*self); }, "Value");
    access.WriteTable();
    QFile file(folder + "/Converters.pef");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll();
    // The expected value is the whole file minus its final CRLF, so the writer puts exactly one
    // line, with no header, in the file.
    EXPECT_TRUE(line.endsWith("\r\n"));
    return XString(line.chopped(2).toStdString());
}

TEST(ConverterTest, WritesEachValueAsTheHostExpects)
{
    UseCLocale();
    // Notable rules: ZeroBlank blanks only the exact text "0" ("00" stays). ValuePhone drops the
    // parentheses. Money prints "$12.50". ValueWholeNumber rounds 2.9999999 to 3. Float prints six
    // decimals. ValueOneZeroText and FlagYN accept yes/no words in either case and leave other
    // texts blank. NoYes inverts YesNo, so a null field gives "Yes". DateTextOf blanks 1900-01-01,
    // and DateTextOrBlankOf blanks 1899-12-30 but prints 1899-12-31.
    const ConverterCase cases[] = {
        // Text: the getter already dropped TABs; CR and LF become spaces.
        {"text", [](OneRowAccess& a) { return a.ValueText(); }, {" A\tB\r\nC "}, "AB  C"},
        {"text without a field", [](OneRowAccess& a) { return a.ValueText(); }, {"x"}, "", true},
        {"trimmed", [](OneRowAccess& a) { return a.ValueTrimmed(); }, {"  a b  "}, "a b"},
        {"upper", [](OneRowAccess& a) { return a.ValueUpper(); }, {"Mc Kay"}, "MC KAY"},
        {"quoted", [](OneRowAccess& a) { return a.ValueQuoted(); }, {"Ann"}, "\"Ann\""},
        {"zero blank", [](OneRowAccess& a) { return a.ValueZeroBlank(); }, {"0"}, ""},
        {"zero blank, other", [](OneRowAccess& a) { return a.ValueZeroBlank(); }, {"00"}, "00"},
        {"N/A blank", [](OneRowAccess& a) { return a.ValueNABlank(); }, {"N/A"}, ""},
        {"phone", [](OneRowAccess& a) { return a.ValuePhone(); }, {"(555) 123-4567"}, "555 123-4567"},
        {"phone N/A", [](OneRowAccess& a) { return a.ValuePhone(); }, {"N/A"}, ""},
        {"money", [](OneRowAccess& a) { return a.ValueMoney(); }, {"", 12.5}, "$12.50"},
        {"money without a field", [](OneRowAccess& a) { return a.ValueMoney(); }, {}, "", true},
        {"date", [](OneRowAccess& a) { return a.ValueDate(); }, {"", 0, false, kMorning}, "03/02/2015"},
        {"date of 1900-01-01",
         [](OneRowAccess& a) { return a.DateTextOf(nullptr); },
         {"", 0, false, XDateTime(XDate::FromYMD(1900, 1, 1))},
         ""},
        {"date or blank of 1899-12-30",
         [](OneRowAccess& a) { return a.DateTextOrBlankOf(nullptr); },
         {"", 0, false, XDateTime(XDate::FromYMD(1899, 12, 30))},
         ""},
        {"date or blank of 1899-12-31",
         [](OneRowAccess& a) { return a.DateTextOrBlankOf(nullptr); },
         {"", 0, false, XDateTime(XDate::FromYMD(1899, 12, 31))},
         "12/31/1899"},
        {"time", [](OneRowAccess& a) { return a.ValueTime(); }, {"", 0, false, kMorning}, "9:05:03 AM"},
        {"date-time",
         [](OneRowAccess& a) { return a.ValueDateTime(); },
         {"", 0, false, kMorning},
         "03/02/2015 9:05:03 AM"},
        {"date-time as date",
         [](OneRowAccess& a) { return a.ValueDateTimeAsDate(); },
         {"", 0, false, kMorning},
         "03/02/2015"},
        {"integer", [](OneRowAccess& a) { return a.ValueInt(); }, {"", -42}, "-42"},
        {"integer zero blank", [](OneRowAccess& a) { return a.ValueIntZeroBlank(); }, {"", 0}, ""},
        {"int zero blank of no field",
         [](OneRowAccess& a) { return a.IntZeroBlankOf(nullptr); },
         {"", 5},
         ""},
        {"yes/no", [](OneRowAccess& a) { return a.ValueYesNo(); }, {"", 0, true}, "Yes"},
        {"yes/no without a field", [](OneRowAccess& a) { return a.ValueYesNo(); }, {}, "No", true},
        {"no/yes", [](OneRowAccess& a) { return a.ValueNoYes(); }, {"", 0, true}, "No"},
        {"no/yes without a field", [](OneRowAccess& a) { return a.ValueNoYes(); }, {}, "Yes", true},
        {"no/yes of no field", [](OneRowAccess& a) { return a.NoYesOf(nullptr); }, {"", 0, true}, "Yes"},
        {"yes/blank", [](OneRowAccess& a) { return a.ValueYesBlank(); }, {"", 0, false}, ""},
        {"one/zero", [](OneRowAccess& a) { return a.ValueOneZero(); }, {"", 0, true}, "1"},
        {"one/zero text YES", [](OneRowAccess& a) { return a.ValueOneZeroText(); }, {"YES"}, "1"},
        {"one/zero text n", [](OneRowAccess& a) { return a.ValueOneZeroText(); }, {"n"}, "0"},
        {"one/zero text other", [](OneRowAccess& a) { return a.ValueOneZeroText(); }, {"true"}, ""},
        {"true text y", [](OneRowAccess& a) { return a.YesNo(a.IsTrueText()); }, {"Y"}, "Yes"},
        {"true text 0", [](OneRowAccess& a) { return a.YesNo(a.IsTrueText()); }, {"0"}, "No"},
        {"flag X", [](OneRowAccess& a) { return a.FlagYN(); }, {"X"}, "Y"},
        {"flag no", [](OneRowAccess& a) { return a.FlagYN(); }, {"No"}, "N"},
        {"flag other", [](OneRowAccess& a) { return a.FlagYN(); }, {"maybe"}, ""},
        {"whole number", [](OneRowAccess& a) { return a.ValueWholeNumber(); }, {"", 2.9999999}, "3"},
        {"float", [](OneRowAccess& a) { return a.ValueFloat(); }, {"", 1.5}, "1.500000"},
        {"number text", [](OneRowAccess& a) { return a.NumberTextOf(nullptr); }, {"", 7.0}, "7"},
        {"activity kind", [](OneRowAccess& a) { return a.ValueActivityKind(); }, {"Athletic"}, "athletic"},
        {"activity kind, other", [](OneRowAccess& a) { return a.ValueActivityKind(); }, {"Chess"}, "Chess"},
        {"gs prefix", [](OneRowAccess& a) { return a.ValueGsPrefix(); }, {"A1"}, "gs_A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh temporary folder per case, so no case can read the file another case wrote. The
        // folder is removed when it leaves scope.
        QTemporaryDir folder;
        EXPECT_EQ(Written(c, folder.path()), XString(c.expected));
    }
}

} // namespace
