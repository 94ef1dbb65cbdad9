// The value normalisers (the general converters and the Rurizur ones) on database values they cannot
// trust: an engine whose query is a table of fake rows, each value a VARIANT of any kind, read through
// the same conversions the ODBC layer uses and written as a data file by the table writer. Checks the
// words each converter may give, the phone layouts, and one line of the right fields per row.
#include "dataaccess/variantconversion.h"
#include "foundation/xexception.h"
#include "fuzz/fuzzinput.h"
#include "odbc/variant.h"
#include "rurizur/expengine.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// A column of the fake query: which value of the row it reads.
class FakeField : public DataAccessField
{
public:
    // A column that names which value of the current row it reads; the engine maps the index onto
    // that row in Value.
    FakeField(XString name, std::size_t index) : name_(std::move(name)), index_(index) {}
    const XString& GetName() const override { return name_; }
    std::size_t Index() const noexcept { return index_; }

private:
    XString name_;
    std::size_t index_;
};

// The engine with its query replaced by rows in memory; values are read as the ODBC layer reads them.
class FakeRowEngine : public ExpEngine
{
public:
    // The fake query's result: one vector of variants per row. Each input reassigns it, because
    // the engine lives in the static Run and outlasts every input.
    std::vector<std::vector<odbc::Variant>> rows;

    bool OpenTable(bool /*run*/) override { return true; }
    // Resets to the first row. With no rows it returns false, so WriteTable writes no line.
    bool GetFirstRecord() override
    {
        row_ = 0;
        return !rows.empty();
    }
    // After the last row row_ stays at rows.size(), so any later read through Value gives a null
    // variant and not a read past the end.
    bool GetNextRecord() override { return ++row_ < rows.size(); }

    XString GetText(const DataAccessField* field) override { return VariantConversion::Text(Value(field)); }
    // The text of GetText with the blanks at either end trimmed and every tab removed, so a value
    // can never add a field separator of its own.
    XString GetString(const DataAccessField* field) override
    {
        XString text = GetText(field);
        text.Trim();
        text.RemoveChars("\t");
        return text;
    }
    int GetInt(const DataAccessField* field) override { return VariantConversion::Int(Value(field)); }
    float GetFloat(const DataAccessField* field) override { return VariantConversion::Float(Value(field)); }
    double GetDouble(const DataAccessField* field) override
    {
        return VariantConversion::Double(Value(field));
    }
    bool GetBool(const DataAccessField* field) override { return VariantConversion::Bool(Value(field)); }
    XDate GetDate(const DataAccessField* field) override { return VariantConversion::Date(Value(field)); }
    XDateTime GetDateTime(const DataAccessField* field) override
    {
        return VariantConversion::DateTime(Value(field));
    }
    XTime GetTime(const DataAccessField* field) override { return VariantConversion::Time(Value(field)); }

    using ExpEngine::LastFirstMiddle;
    using PDEWriter::SetPDEFolder;

private:
    odbc::Variant Value(const DataAccessField* field) const
    {
        const auto* fake = dynamic_cast<const FakeField*>(field);
        // A field that is not a FakeField, or a read with no current row, gives a null variant.
        if (fake == nullptr || row_ >= rows.size()) {
            return odbc::Variant();
        }
        const std::vector<odbc::Variant>& values = rows[row_];
        // The index is wrapped onto the row's values, so every column reads some value whatever
        // the row length: a row of 3 values read by field 7 gives values[1]. An empty row gives a
        // null variant.
        return values.empty() ? odbc::Variant() : values[fake->Index() % values.size()];
    }

    std::size_t row_ = 0;
};

// A value of the kind the next byte picks.
odbc::Variant ReadVariant(FuzzInput& input)
{
    // The next byte chooses the kind: picks 0 to 9 build the numbered kinds, and any other pick
    // takes the next text of the input as a text variant.
    switch (input.Pick(12)) {
    case 0:
        return odbc::Variant::Null();
    case 1:
        return odbc::Variant::I4(input.Value<int32_t>());
    case 2:
        return odbc::Variant::I8(input.Value<int64_t>());
    case 3:
        return odbc::Variant::UI8(input.Value<uint64_t>());
    case 4:
        return odbc::Variant::R8(input.Value<double>());
    case 5:
        return odbc::Variant::R4(input.Value<float>());
    case 6:
        return odbc::Variant::Bool(input.Byte() % 2 == 1);
    case 7:
        return odbc::Variant::Date(input.Value<double>());
    case 8:
        return odbc::Variant::Currency(input.Value<int64_t>());
    case 9: {
        odbc::Decimal value;
        // The modulo keeps the scale between 0 and kMaxScale, and the sign is either kNegative or
        // 0; the 96-bit magnitude comes from two raw reads and is unchecked.
        value.scale = static_cast<uint8_t>(input.Byte() % (odbc::Decimal::kMaxScale + 1));
        value.sign = input.Byte() % 2 == 1 ? odbc::Decimal::kNegative : 0;
        value.hi32 = input.Value<uint32_t>();
        value.lo64 = input.Value<uint64_t>();
        return odbc::Variant::FromDecimal(value);
    }
    default:
        return odbc::Variant::Text(std::string(input.Text()));
    }
}

// Exact comparison with each word; an empty list matches nothing.
bool OneOf(const XString& value, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (value == word) {
            return true;
        }
    }
    return false;
}

bool HasLineBreakOrTab(const XString& value)
{
    return value.View().find_first_of("\t\r\n") != std::string_view::npos;
}

// What PhoneFormat promises: text it cannot read comes back exactly, with the warning; a layout holds
// the digits in their order, separated only by the layout's marks, then " x" and the extension.
void CheckPhone(const XString& text)
{
    XString warning;
    // The warning is the only signal that PhoneFormat could not read the text.
    const XString formatted = DataAccessBase::PhoneFormat(text, warning);
    if (!warning.IsEmpty()) {
        FUZZ_REQUIRE(formatted == text);
        return;
    }
    if (text.IsEmpty()) {
        FUZZ_REQUIRE(formatted.IsEmpty());
        return;
    }
    // The first " x" splits the layout. Without one, the number runs to the end and the extension
    // stays empty.
    const std::size_t x = formatted.Find(" x");
    const std::string_view number = formatted.View().substr(0, x);
    const std::string_view extension =
        x == XString::npos ? std::string_view() : formatted.View().substr(x + 2);
    std::string digits;
    for (char c : number) {
        // Besides digits, only the layout marks '-', ' ' and '+' may stand before the extension.
        FUZZ_REQUIRE((c >= '0' && c <= '9') || c == '-' || c == ' ' || c == '+');
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    // A layout holds 7 to 14 digits; text with another count must come back with a warning.
    FUZZ_REQUIRE(digits.size() >= 7 && digits.size() <= 14);
    // Nothing lost or added: the digits, a marker and the extension make the text without its
    // brackets, blanks and dashes.
    const std::string plain = XString(text).RemoveChars("() -").Std();
    bool whole = false;
    // An empty marker counts only when there is no extension. For "(555) 123-4567 ext 89" the
    // plain text is "5551234567ext89"; with digits "5551234567" and extension "89", the marker
    // "ext" matches.
    for (const char* marker : {"", "ext", "Ext", "x"}) {
        whole = whole ||
                (plain == digits + marker + std::string(extension) && (*marker != 0 || extension.empty()));
    }
    FUZZ_REQUIRE(whole);
}

using Converter = XString (FakeRowEngine::*)();

// One converter of the engine, paired with the set of texts it is allowed to return.
struct Rule
{
    Converter converter;
    // The only results it may give; empty when any text may come.
    std::initializer_list<const char*> words;
};

// The order sets the column order: rule i is field i and reads values[i % valueCount]. The 40
// rules give 40 fields per row, separated by 39 tabs.
const Rule kRules[] = {
    {&FakeRowEngine::ValueText, {}},
    {&FakeRowEngine::ValueTrimmed, {}},
    {&FakeRowEngine::ValueUpper, {}},
    {&FakeRowEngine::ValueQuoted, {}},
    {&FakeRowEngine::ValueZeroBlank, {}},
    {&FakeRowEngine::ValueNABlank, {}},
    {&FakeRowEngine::ValuePhone, {}},
    {&FakeRowEngine::ValueNoLineBreaks, {}},
    {&FakeRowEngine::ValueOneLine, {}},
    {&FakeRowEngine::ValueMoney, {}},
    {&FakeRowEngine::ValueDate, {}},
    {&FakeRowEngine::ValueDateZeroBlank, {}},
    {&FakeRowEngine::ValueTime, {}},
    {&FakeRowEngine::ValueDateTime, {}},
    {&FakeRowEngine::ValueDateTimeAsDate, {}},
    {&FakeRowEngine::ValueInt, {}},
    {&FakeRowEngine::ValueIntZeroBlank, {}},
    {&FakeRowEngine::ValueYesNo, {"Yes", "No"}},
    {&FakeRowEngine::ValueNoYes, {"Yes", "No"}},
    {&FakeRowEngine::ValueYesBlank, {"Yes", ""}},
    {&FakeRowEngine::ValueOneZero, {"1", "0"}},
    {&FakeRowEngine::ValueOneZeroText, {"1", "0", ""}},
    {&FakeRowEngine::ValueWholeNumber, {}},
    {&FakeRowEngine::ValueFloat, {}},
    {&FakeRowEngine::ValueActivityKind, {}},
    {&FakeRowEngine::ValueGsPrefix, {}},
    {&FakeRowEngine::FlagYN, {"Y", "N", ""}},
    {&FakeRowEngine::ValueYOnly, {"Y", ""}},
    {&FakeRowEngine::ActiveFlag, {"Y", "N"}},
    {&FakeRowEngine::ContactKindName, {}},
    {&FakeRowEngine::ComposeFullName, {}},
    {&FakeRowEngine::ComposeEthnicity, {}},
    {&FakeRowEngine::ComposeStreet, {}},
    {&FakeRowEngine::ComposeApartment, {}},
    {&FakeRowEngine::ComposePhone, {}},
    {&FakeRowEngine::CounsellorNameIfId, {}},
    {&FakeRowEngine::AbsenceCodeIfCategory, {}},
    {&FakeRowEngine::SectionKey, {}},
    {&FakeRowEngine::FindStaffByFullName, {}},
    {&FakeRowEngine::GetCounsellorStaffRef, {}},
};

// What each converter may give for the row's value.
void CheckResult(FakeRowEngine& engine, const Rule& rule, const XString& result)
{
    // An empty word list means the converter's text is not limited to a fixed set of words.
    if (rule.words.size() > 0) {
        FUZZ_REQUIRE(OneOf(result, rule.words));
    }
    const Converter c = rule.converter;
    if (c == &FakeRowEngine::ValueText || c == &FakeRowEngine::ValueOneLine ||
        c == &FakeRowEngine::ValueUpper) {
        FUZZ_REQUIRE(!HasLineBreakOrTab(result));
    }
    if (c == &FakeRowEngine::ValueUpper) {
        FUZZ_REQUIRE(result.View().find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos);
    }
    if (c == &FakeRowEngine::ValueQuoted) {
        FUZZ_REQUIRE(result.Length() >= 2 && result[0] == '"' && result[result.Length() - 1] == '"');
    }
    if (c == &FakeRowEngine::ValueNoLineBreaks) {
        FUZZ_REQUIRE(result.View().find_first_of("\r\n") == std::string_view::npos);
    }
    if (c == &FakeRowEngine::ValueMoney) {
        FUZZ_REQUIRE(result.Length() > 1 && result[0] == '$');
    }
    // The text must be exactly what std::to_string prints for its own value. "-12" passes, while
    // "007", "+5" and " 5" do not.
    if (c == &FakeRowEngine::ValueInt) {
        const std::string text = result.Std();
        FUZZ_REQUIRE(!text.empty() && text == std::to_string(std::stol(text)));
    }
    if (c == &FakeRowEngine::ValueZeroBlank || c == &FakeRowEngine::ValueIntZeroBlank) {
        FUZZ_REQUIRE(!(result == "0"));
    }
    if (c == &FakeRowEngine::ValueGsPrefix) {
        FUZZ_REQUIRE(result.View().starts_with("gs_"));
    }
    if (c == &FakeRowEngine::ValueNABlank) {
        FUZZ_REQUIRE(!(result == "N/A"));
    }
    if (c == &FakeRowEngine::ValueText) {
        // Every text converter starts from this one: the words it knows come back as they are.
        const XString category = engine.RelationshipCategory(result);
        FUZZ_REQUIRE(OneOf(category, {"Family", "Health", "Emergency", "Contact"}));
        CheckPhone(result);
    }
}

struct Run
{
    QTemporaryDir folder;
    FakeRowEngine engine;

    // Runs once, on the first input. The names and the current year are set before anything is
    // read, and the folder must exist before the writer is pointed at it.
    Run()
    {
        XDateLocale::SetNames({"January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"},
                              {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
        XDateLocale::SetCurrentYear(2025);
        FUZZ_REQUIRE(folder.isValid() && engine.SetPDEFolder(folder.path()));
        engine.BuildRelationshipTable();
        engine.StartImport();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the locale, the relationship table and the import started in Run are shared by
    // every input.
    static Run run;
    FakeRowEngine& engine = run.engine;
    FuzzInput input(data, size);

    // The row count may be zero. The value count is at least one, so a row is never empty.
    const std::size_t rowCount = input.Pick(4);
    const std::size_t valueCount = 1 + input.Pick(4);
    engine.rows.assign(rowCount, {});
    for (auto& row : engine.rows) {
        for (std::size_t v = 0; v < valueCount; ++v) {
            row.push_back(ReadVariant(input));
        }
    }
    // The free text converters on two texts of the input as well.
    const XString first(input.Text());
    const XString second(input.Text());
    CheckPhone(first);
    // Joining adds the two-character separator only when both sides are non-empty: "a" and "bc"
    // give "a, bc" (5 characters), "" and "bc" give "bc".
    const XString joined = DataAccessBase::Join(first, second, ", ");
    FUZZ_REQUIRE(joined.Length() ==
                 first.Length() + second.Length() + (first.IsEmpty() || second.IsEmpty() ? 0 : 2));
    const XString name = FakeRowEngine::LastFirstMiddle(first, second, first);
    FUZZ_REQUIRE(name.Length() <= 2 * first.Length() + second.Length() + 3);
    FUZZ_REQUIRE(!HasLineBreakOrTab(DataAccessBase::OneLine(first)));

    // Owns the fields that the columns point at, and keeps them alive through WriteTable.
    std::vector<std::unique_ptr<FakeField>> fields;
    engine.StartTable("Fuzz", "Fuzz.pef", false);
    std::size_t index = 0;
    for (const Rule& rule : kRules) {
        fields.push_back(std::make_unique<FakeField>("F", index++));
        // The lambda holds the rule by reference into the static kRules and reaches the engine
        // through the static run, so nothing it uses dies before the call.
        engine.AddColumn(
            fields.back().get(), "F",
            [&rule] {
                // Runs while WriteTable is at a row. The text is checked, then returned unchanged
                // to be written into the field.
                const XString result = (run.engine.*rule.converter)();
                CheckResult(run.engine, rule, result);
                return result;
            },
            ColumnNone);
    }
    // A throw from the writer is a finding: its text is printed, then the run fails.
    int written = -1;
    try {
        written = engine.WriteTable();
    } catch (const XException& error) {
        std::fprintf(stderr, "%s\n", error.Text());
        FUZZ_REQUIRE(false);
    }
    // One written record per fake row, including zero.
    FUZZ_REQUIRE(written == static_cast<int>(rowCount));
    // The columns hold pointers into fields, which is destroyed on return, so they are cleared
    // before the static engine reaches the next input.
    engine.ClearColumns();
    engine.ClearDeclarations();

    // One line per row, one field per converter.
    QFile file(run.folder.filePath(QStringLiteral("Fuzz.pef")));
    FUZZ_REQUIRE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every line ends in CRLF. Equal counts of '\r' and '\n' mean no value carried a line break of
    // its own.
    FUZZ_REQUIRE(bytes.count("\r\n") == static_cast<qsizetype>(rowCount));
    FUZZ_REQUIRE(bytes.count('\r') == bytes.count('\n') &&
                 bytes.count('\n') == static_cast<qsizetype>(rowCount));
    // Each row has 39 separator tabs and no field holds a tab; 2 rows must give exactly 78 tabs.
    FUZZ_REQUIRE(bytes.count('\t') == static_cast<qsizetype>(rowCount * (std::size(kRules) - 1)));
    return 0;
}
