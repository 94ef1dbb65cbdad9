// The conversions of provider values and the texts ADO failures are reported with.
#include "dataaccess/adotexts.h"
#include "dataaccess/tests/support.h"
#include "dataaccess/variantconversion.h"

#include <cmath>

namespace {

using odbc::Variant;

// Parses the text into an odbc::Decimal. A failed parse is recorded as a non-fatal expectation
// that names the text, and the value is still returned, so the case table below goes on building.
odbc::Decimal MakeDecimal(const char* text)
{
    odbc::Decimal value;
    EXPECT_TRUE(odbc::Decimal::Parse(text, value)) << text;
    return value;
}

// One row of the parameter table: a variant and what each VariantConversion reader must return for
// it. The name becomes the suffix of the generated test name, so it must be unique and use only
// letters, digits and underscores.
struct ConversionCase
{
    const char* name;
    Variant value;
    const char* text;
    int integer;
    double real;
    double doubleValue;
    bool boolean;
};

class VariantConversionTest : public ::testing::TestWithParam<ConversionCase>
{
protected:
    // Every case first calls UseCLocale from the test support, as the other tests here that
    // compare formatted numbers and dates do.
    void SetUp() override { UseCLocale(); }
};

// Runs all five readers on the same value, so each row states in one place how one variant type
// reads as text, integer, float, double and boolean.
TEST_P(VariantConversionTest, TextNumberAndBoolean)
{
    const ConversionCase& c = GetParam();
    // Text drops trailing zeros ("2.50" gives "2.5", "-12.3450" gives "-12.345") and rounds away
    // small fractions ("0.00001" gives "0"). Currency reads as empty text. Date reads as
    // "yyyy/mm/dd h:mm:ss".
    EXPECT_EQ(VariantConversion::Text(c.value).Std(), c.text);
    // Int truncates toward zero: 2.5 gives 2 and -7.9 gives -7. For i8_low_bits, 0x100000005 is
    // 4294967301, and Int keeps only the low 32 bits, giving 5. Text only converts when it is
    // plain digits: "0042" gives 42, while "-12", " 12", "1.5" and "1,000" all give 0.
    EXPECT_EQ(VariantConversion::Int(c.value), c.integer);
    // The expected real is narrowed to float before comparing, so only float precision is checked.
    // Currency and date variants read as 0 here.
    EXPECT_FLOAT_EQ(VariantConversion::Float(c.value), static_cast<float>(c.real));
    // Double keeps what Text rounds away (0.00001). It reads "1.5" but not "1.2.3" or "1,000". It
    // is the only reader that converts currency: 425000 reads as 42.5, one ten-thousandth.
    EXPECT_DOUBLE_EQ(VariantConversion::Double(c.value), c.doubleValue);
    // Bool is false only for null, empty, numeric zero (including decimal "0.000"), Bool(false),
    // the texts "" and "0", and the currency and date variants. Any other text is true, even "N"
    // and "-12".
    EXPECT_EQ(VariantConversion::Bool(c.value), c.boolean);
}

// Each case is named by its name field. For the date case, 45536.5 is half a day past midnight,
// which is why the text shows 12:00:00.
INSTANTIATE_TEST_SUITE_P(
    Types, VariantConversionTest,
    ::testing::Values(ConversionCase{"null", Variant::Null(), "", 0, 0, 0, false},
                      ConversionCase{"empty", Variant(), "", 0, 0, 0, false},
                      ConversionCase{"i1", Variant::I1(-5), "-5", -5, -5, -5, true},
                      ConversionCase{"ui1", Variant::UI1(200), "200", 200, 200, 200, true},
                      ConversionCase{"i2", Variant::I2(-100), "-100", -100, -100, -100, true},
                      ConversionCase{"i4_zero", Variant::I4(0), "0", 0, 0, 0, false},
                      ConversionCase{"i4", Variant::I4(-100), "-100", -100, -100, -100, true},
                      ConversionCase{"i8_low_bits", Variant::I8(0x100000005LL), "4294967301", 5, 4294967301.0,
                                     4294967301.0, true},
                      ConversionCase{"r8_half", Variant::R8(2.50), "2.5", 2, 2.5, 2.5, true},
                      ConversionCase{"r8_whole", Variant::R8(3.0), "3", 3, 3, 3, true},
                      ConversionCase{"r8_tiny", Variant::R8(0.00001), "0", 0, 0.00001, 0.00001, true},
                      ConversionCase{"r8_negative", Variant::R8(-7.9), "-7.9", -7, -7.9, -7.9, true},
                      ConversionCase{"r4", Variant::R4(1.25f), "1.25", 1, 1.25, 1.25, true},
                      ConversionCase{"decimal", Variant::FromDecimal(MakeDecimal("-12.3450")), "-12.345", -12,
                                     -12.345, -12.345, true},
                      ConversionCase{"decimal_zero", Variant::FromDecimal(MakeDecimal("0.000")), "0", 0, 0, 0,
                                     false},
                      ConversionCase{"bool_true", Variant::Bool(true), "True", 1, 1, 1, true},
                      ConversionCase{"bool_false", Variant::Bool(false), "False", 0, 0, 0, false},
                      ConversionCase{"text_digits", Variant::Text("0042"), "0042", 42, 42, 42, true},
                      ConversionCase{"text_signed", Variant::Text("-12"), "-12", 0, 0, 0, true},
                      ConversionCase{"text_blank_padded", Variant::Text(" 12"), " 12", 0, 0, 0, true},
                      ConversionCase{"text_empty", Variant::Text(""), "", 0, 0, 0, false},
                      ConversionCase{"text_zero", Variant::Text("0"), "0", 0, 0, 0, false},
                      ConversionCase{"text_letter", Variant::Text("N"), "N", 0, 0, 0, true},
                      ConversionCase{"text_real", Variant::Text("1.5"), "1.5", 0, 1.5, 1.5, true},
                      ConversionCase{"text_two_points", Variant::Text("1.2.3"), "1.2.3", 0, 0, 0, true},
                      ConversionCase{"text_thousands", Variant::Text("1,000"), "1,000", 0, 0, 0, true},
                      ConversionCase{"currency", Variant::Currency(425000), "", 0, 0, 42.5, false},
                      ConversionCase{"date", Variant::Date(45536.5), "2024/09/01 12:00:00", 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// OLE dates count days with the fraction as the time of day. The value 0.0 reads as none through
// all three readers, so midnight of the zero day cannot be told apart from no date.
TEST(VariantDateTest, OleDatesToDaysAndTimes)
{
    UseCLocale();
    // 1 January 1900 is OLE 2.0 and day 109573.
    EXPECT_EQ(VariantConversion::Date(Variant::Date(2.0)).Day(), 109573);
    EXPECT_TRUE(VariantConversion::Date(Variant::Date(0.0)).IsNone());
    EXPECT_TRUE(VariantConversion::Time(Variant::Date(0.0)).IsNone());
    EXPECT_TRUE(VariantConversion::DateTime(Variant::Date(0.0)).IsNone());
    const Variant afternoon = Variant::Date(45536.75);
    EXPECT_EQ(VariantConversion::Date(afternoon), XDate::FromYMD(2024, 9, 1));
    // The fraction .75 is 0.75 × 24 h = 18 h, which is 18 × 3,600,000 = 64,800,000 ms.
    EXPECT_EQ(VariantConversion::Time(afternoon).Milliseconds(), 18 * 3600000);
    EXPECT_EQ(VariantConversion::DateTime(afternoon),
              XDateTime(XDate::FromYMD(2024, 9, 1), XTime(18 * 3600000)));
    // Values that are not dates read as none.
    for (const Variant& other : {Variant::Null(), Variant::Text("2024-09-01"), Variant::R8(45536.0)}) {
        // Only a Date variant converts. Null, ISO text and an R8 holding a date-sized number all
        // read as none.
        EXPECT_TRUE(VariantConversion::Date(other).IsNone());
        EXPECT_TRUE(VariantConversion::Time(other).IsNone());
        EXPECT_TRUE(VariantConversion::DateTime(other).IsNone());
    }
}

// FieldStatusText returns "name - description" for each known status code. Codes it does not know,
// such as 1, 14 and the negative -1, all share the fixed "Undefined field status." text.
TEST(AdoTextsTest, FieldStatusTexts)
{
    const std::pair<int, const char*> cases[] = {
        {0, "adFieldOK - OK."},
        {2, "adFieldCantConvertValue - The field cannot be retrieved or stored without loss of data."},
        {6,
         "adFieldDataOverflow - The data returned from the provider overflowed the data type of the field."},
        {26, "adFieldAlreadyExists - The specified field already exists."},
        {1048576,
         "adFieldPendingUnknownDelete - The provider cannot determine what operation caused field status "
         "to be set, and that the field will be deleted from the Fields collection after the Update "
         "method is called."},
        {1, "Undefined field status."},
        {14, "Undefined field status."},
        {-1, "Undefined field status."},
    };
    for (const auto& [status, text] : cases) {
        // EXPECT_STREQ compares the contents, so the function may hand back any pointer. The
        // streamed status names the failing code.
        EXPECT_STREQ(AdoTexts::FieldStatusText(status), text) << status;
    }
}

// DataTypeName maps type codes to short names. Unknown codes such as 1 and 15 give "UNKNOWN!".
TEST(AdoTextsTest, DataTypeNames)
{
    const std::pair<int, const char*> cases[] = {
        {0, "Empty"},      {3, "Integer"},  {7, "Date"},          {20, "Big Int"},
        {131, "Numeric"},  {133, "DBDate"}, {135, "DBTimeStamp"}, {200, "VarChar"},
        {202, "VarWChar"}, {8192, "Array"}, {1, "UNKNOWN!"},      {15, "UNKNOWN!"},
    };
    for (const auto& [type, name] : cases) {
        EXPECT_STREQ(AdoTexts::DataTypeName(type), name) << type;
    }
}

// ComErrorText writes one "Error number: <hex>\t<description>" line per error, joined by CRLF,
// with the number in lowercase hex without prefix or padding (0x2A gives "2a"). It then adds the
// COM block of the ComError. The source, SQL state and native number of each error ("src",
// "42000", 42) do not appear.
TEST(AdoTextsTest, ComErrorTextListsEveryErrorThenTheBlock)
{
    const odbc::Errors errors = {{0x2A, "first problem", "src", "42000", 42},
                                 {odbc::hr::kErrorsInCommand, "second", "", "", 0}};
    const odbc::ComError error(odbc::hr::kErrorsInCommand, "Microsoft OLE DB Provider for ODBC Drivers",
                               "first problem", errors);
    // The code meaning is taken from HResultMessage itself, so the expected text follows whatever
    // that returns for kErrorsInCommand.
    EXPECT_EQ(AdoTexts::ComErrorText(errors, error).Std(),
              "Error number: 2a\tfirst problem\r\nError number: 80040e14\tsecond\r\nCOM Error Code = "
              "80040e14, Code "
              "Meaning = " +
                  odbc::ComError::HResultMessage(odbc::hr::kErrorsInCommand) +
                  "\r\nSource = Microsoft OLE DB Provider for ODBC Drivers, Description = first problem");
}

// A 3000-character description is cut so that everything before the COM block measures 999
// characters. The head "Error number: 1\t" is kept, so the cut falls at the end of the line.
TEST(AdoTextsTest, LongErrorLinesAreCut)
{
    const odbc::Errors errors = {{1, std::string(3000, 'x'), "", "", 0}};
    const odbc::ComError error(odbc::hr::kFail, "", "", errors);
    const std::string text = AdoTexts::ComErrorText(errors, error).Std();
    // The prefix up to the COM block, which is the error line together with whatever separates it
    // from the block.
    const std::string line = text.substr(0, text.find("COM Error Code"));
    EXPECT_EQ(line.size(), 999u);
    EXPECT_EQ(line.substr(0, 16), "Error number: 1\t");
}

} // namespace
