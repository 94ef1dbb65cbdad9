// The application object in process: parameter records, requirement checks, value listings by type,
// the export-kind mask and the values a run hands over.
#include "app/bridgebase.h"
#include "bridgeprocess.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

namespace {

// Exposes what the tests drive and records what a run would hand to the task.
class TestBridge : public BridgeBase
{
public:
    // Each signal becomes one pipe-joined line, so tests compare whole sequences. record's four
    // string slots default to empty, so one lambda fits signals of up to four string arguments.
    // For example, an error with two arguments reads "error|App Problem|text||".
    TestBridge()
    {
        const auto record = [this](const char* kind) {
            return [this, kind](const QString& a = QString(), const QString& b = QString(),
                                const QString& c = QString(), const QString& d = QString()) {
                lines.append(QStringList{QString::fromLatin1(kind), a, b, c, d}.join(u'|'));
            };
        };
        // writeList carries five arguments, more than record takes, so it needs its own lambda. A
        // list entry reads like "list|list|probe|1|List 1|".
        connect(this, &AppBase::writeList, this,
                [this](const QString& type, const QString& value, const QString& key, const QString& name,
                       const QString& dflt) {
                    lines.append(QStringList{"list", type, value, key, name, dflt}.join(u'|'));
                });
        connect(this, &AppBase::writeFile, this, record("file"));
        connect(this, &AppBase::writeNumber, this, record("number"));
        connect(this, &AppBase::writeDate, this, record("date"));
        connect(this, &AppBase::writeError, this, record("error"));
        connect(this, &AppBase::writeWarning, this, record("warning"));
        connect(this, &AppBase::writeMissing, this, record("missing"));
        connect(this, &AppBase::clearMessages, this, [this] { lines.append(QStringLiteral("clear")); });
        connect(this, &AppBase::writeProgress, this, [this](const QString& type, int total) {
            lines.append(type + u'|' + QString::number(total));
        });
        // Log output goes to a separate list, level first, so tests can compare signal lines
        // without log noise. A line reads like "3|SISConfig::addParam|message".
        connect(this, &AppBase::writeLog, this,
                [this](int level, const QString& message, const QString& method) {
                    logLines.append(QString::number(level) + u'|' + method + u'|' + message);
                });
    }

    // Stands in for the extraction. Nothing is exported; the mask and a copy of the option values
    // are kept for the tests, and 0 is returned.
    int commandRun(int exportKinds) override
    {
        runMask = exportKinds;
        runValues = values;
        return 0;
    }

    // Throwing on demand lets a test see how sendParamValues handles an exception from a handler.
    // Otherwise the inherited listing runs.
    int listValues(const QString& paramkey) override
    {
        if (throwFromList)
            throw std::runtime_error("list failed");
        return SISConfig::listValues(paramkey);
    }

    // Puts a value straight into the option values, as if it had been parsed from the command
    // line.
    void setValue(const QString& key, const QString& value) { values.insert(key, value); }

    // Builds argv as a process would get it: the program name first, then each argument as UTF-8.
    // The bytes vector owns the storage, so the pointers in argv stay valid until
    // processCommandLine returns.
    int run(const QStringList& arguments)
    {
        std::vector<QByteArray> bytes;
        bytes.push_back(QByteArray("rurizur-bridge"));
        for (const QString& argument : arguments)
            bytes.push_back(argument.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        return processCommandLine(static_cast<int>(argv.size()), argv.data());
    }

    QStringList lines;
    QStringList logLines;
    // None of the masks expected below is 99, so an unchanged value shows that commandRun was
    // never reached.
    int runMask = 99;
    QMap<QString, QString> runValues;
    bool throwFromList = false;
};

// A flag's label is cut to its first 15 characters, and the full label is logged with the key.
TEST(Parameters, FlagLabelCutToFifteenCharacters)
{
    TestBridge bridge;
    const ParamDef* def =
        bridge.addParam(QStringLiteral("school"), QStringLiteral("filterlong"),
                        QStringLiteral("Sixteen chars!!!"), QStringLiteral("flag"), QString(), QString());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->paramname, QStringLiteral("Sixteen chars!!"));
    EXPECT_TRUE(bridge.logLines.contains(QStringLiteral(
        "3|SISConfig::addParam|Parameter: filterlong has a paramname that is too long: Sixteen chars!!!")));
}

// An unknown group gets no record and an error log. The key still becomes an option name, so the
// command line accepts it although findParamDef returns nullptr.
TEST(Parameters, UnknownGroupRefusedButOptionAccepted)
{
    TestBridge bridge;
    EXPECT_EQ(bridge.addParam(QStringLiteral("nosuch"), QStringLiteral("extra"), QStringLiteral("Extra"),
                              QStringLiteral("edit"), QString(), QString()),
              nullptr);
    EXPECT_TRUE(
        bridge.logLines.contains(QStringLiteral("3|SISConfig::setParam|Tried to set a parameter for a "
                                                "non-existant group, please contact Halcyra Support.")));
    EXPECT_TRUE(bridge.optionNameList().contains(QStringLiteral("extra")));
    EXPECT_EQ(bridge.findParamDef(QStringLiteral("extra")), nullptr);
}

// A password-type key without "encode" is accepted with a warning. Exactly one option name is
// added, with no encoded companion.
TEST(Parameters, PasswordWithoutEncodeWarnsAndHasNoCompanion)
{
    TestBridge bridge;
    const qsizetype before = bridge.optionNameList().size();
    ASSERT_NE(bridge.addParam(QStringLiteral("connection"), QStringLiteral("secret"),
                              QStringLiteral("Secret"), QStringLiteral("password"), QString(), QString()),
              nullptr);
    EXPECT_EQ(bridge.optionNameList().size(), before + 1);
    EXPECT_TRUE(bridge.logLines.contains(QStringLiteral(
        "4|SISConfig::addParam|Parameter: secret is a Password style parameter, but does not use "
        "'encode' this means it will not be encoded.")));
}

// Adding a key twice returns the same record and replaces name, type and help. The first default
// stays, and the group still lists the record once.
TEST(Parameters, SecondAddUpdatesRecordButKeepsDefault)
{
    TestBridge bridge;
    ParamDef* first = bridge.addParam(QStringLiteral("school"), QStringLiteral("extra"), QStringLiteral("A"),
                                      QStringLiteral("edit"), QStringLiteral("h1"), QStringLiteral("d1"));
    ParamDef* second = bridge.addParam(QStringLiteral("school"), QStringLiteral("extra"), QStringLiteral("B"),
                                       QStringLiteral("flag"), QStringLiteral("h2"), QStringLiteral("d2"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->paramname, QStringLiteral("B"));
    EXPECT_EQ(second->type, QStringLiteral("flag"));
    EXPECT_EQ(second->help, QStringLiteral("h2"));
    EXPECT_EQ(second->defaultValue, QStringLiteral("d1"));
    EXPECT_EQ(bridge.groupParams(QStringLiteral("school")).count(second), 1);
}

// A lookup of pwd finds the record keyed pwdencode. userencode and user resolve to the same
// record, and an unknown key gives nullptr.
TEST(Parameters, FindParamDefTriesEncodeForms)
{
    TestBridge bridge;
    const ParamDef* pwd = bridge.findParamDef(QStringLiteral("pwd"));
    ASSERT_NE(pwd, nullptr);
    EXPECT_EQ(pwd->paramkey, QStringLiteral("pwdencode"));
    EXPECT_EQ(bridge.findParamDef(QStringLiteral("userencode")), bridge.findParamDef(QStringLiteral("user")));
    EXPECT_EQ(bridge.findParamDef(QStringLiteral("nosuch")), nullptr);
}

// A command with no requirement rules passes with 0 and emits no signal at all.
TEST(Requirements, NameWithoutRulesIsSatisfied)
{
    TestBridge bridge;
    EXPECT_EQ(bridge.checkRequirements(QStringLiteral("version")), 0);
    EXPECT_TRUE(bridge.lines.isEmpty());
}

// With only paramkey set, the expected sequence is a missing line for group followed by clear, and
// the check still gives 0.
TEST(Requirements, LaterAlternativeDropsEarlierMissingLines)
{
    TestBridge bridge;
    bridge.setValue(QStringLiteral("paramkey"), QStringLiteral("school"));
    EXPECT_EQ(bridge.checkRequirements(QStringLiteral("params")), 0);
    EXPECT_EQ(bridge.lines, (QStringList{QStringLiteral("missing|group|Group missing or blank.||"),
                                         QStringLiteral("clear")}));
}

// Path and school are set but nothing from the connection group. The check gives 1, the last line
// is a warning for connection, and no missing line for path appears.
TEST(Requirements, FailedPrerequisiteStopsCheck)
{
    TestBridge bridge;
    bridge.setValue(QStringLiteral("path"), QStringLiteral("/tmp"));
    bridge.setValue(QStringLiteral("school"), QStringLiteral("12"));
    EXPECT_EQ(bridge.checkRequirements(QStringLiteral("run")), 1);
    EXPECT_EQ(bridge.lines.last(), QStringLiteral("warning|connection|Required parameter missing.||"));
    EXPECT_FALSE(bridge.lines.join(u'\n').contains(QLatin1String("missing|path")));
}

// Value listings by parameter type, outside validation mode.
struct ListingCase
{
    const char* name;
    // The parameter type passed to addParam for the probe.
    const char* type;
    QStringList choices;
    // The expected return of sendParamValues. In the validation cases it is also the value put
    // into validate.
    int result;
    QStringList lines; // between the progress frame
};

// Test names show the case name, not its bytes.
void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListingCases : public ::testing::TestWithParam<ListingCase>
{
};

// Each case adds a probe parameter to the global group, sets its choices and expects the case's
// lines inside the start_progress 0 and end_progress -1 frame.
TEST_P(ListingCases, SendsValuesForType)
{
    const ListingCase& c = GetParam();
    TestBridge bridge;
    ParamDef* def =
        bridge.addParam(QStringLiteral("global"), QStringLiteral("probe"), QStringLiteral("Probe"),
                        QString::fromLatin1(c.type), QString(), QString());
    ASSERT_NE(def, nullptr);
    // addParam takes no choices, so they are written into the returned record afterwards.
    def->choices = c.choices;
    QString message;
    EXPECT_EQ(bridge.sendParamValues(*def, message), c.result);
    EXPECT_EQ(bridge.lines, QStringList{"start_progress|0"} + c.lines + QStringList{"end_progress|-1"});
}

// The list type sends three entries and returns 0, while district_list and year_list return 1 with
// no lines. A date sends two choices as a range, with an optional third as default. One date
// choice is an error and none sends nothing. Tree and hidden report a missing method, and edit
// reports a missing return type.
const ListingCase listingCases[] = {
    {"List",
     "list",
     {},
     0,
     {"list|list|probe|1|List 1|", "list|list|probe|2|List 2|", "list|list|probe|3|List 3|"}},
    {"DistrictList", "district_list", {}, 1, {}},
    {"YearList", "year_list", {}, 1, {}},
    {"Files", "file", {"*.csv", "*.txt"}, 0, {"file|probe|*.csv||", "file|probe|*.txt||"}},
    {"Numbers", "number", {"min=1", "max=5"}, 0, {"number|probe|min=1||", "number|probe|max=5||"}},
    {"DateRange", "date", {"2014-09-01", "2015-06-30"}, 0, {"date|probe|2014-09-01|2015-06-30|"}},
    {"DateRangeWithDefault",
     "date",
     {"2014-09-01", "2015-06-30", "2014-10-01"},
     0,
     {"date|probe|2014-09-01|2015-06-30|2014-10-01"}},
    {"DateWithoutChoices", "date", {}, 0, {}},
    {"DateWithOneChoice",
     "date",
     {"2014-09-01"},
     1,
     {"error|Date Settings Incorrect|Incorrect application settings for this date parameter: probe||"}},
    {"Tree",
     "tree",
     {},
     1,
     {"error|App Problem|Method to handle parameter has not been defined for: probe||"}},
    {"Hidden",
     "hidden",
     {},
     1,
     {"error|App Problem|Method to handle parameter has not been defined for: probe||"}},
    {"Edit", "edit", {}, 1, {"error|No Parameter Return Type Set|No parameter return set for type: edit||"}},
};

INSTANTIATE_TEST_SUITE_P(Params, ListingCases, ::testing::ValuesIn(listingCases), CaseName());

// Validation mode: fixed values by type instead of the handlers, no progress frame, result n.
const ListingCase demonstrationCases[] = {
    {"List",
     "list",
     {},
     5,
     {"list|year_list|probe|1|List 1|", "list|year_list|probe|2|List 2|", "list|year_list|probe|3|List 3|"}},
    {"BridgeList",
     "bridgelist",
     {},
     5,
     {"list|bridgelist|probe|1|Bob|", "list|bridgelist|probe|2|Jim|", "list|bridgelist|probe|3|Orlaine|"}},
    {"DistrictList",
     "district_list",
     {},
     5,
     {"list|year_list|probe|1|First District (1)|", "list|year_list|probe|2|Second District (2)|",
      "list|year_list|probe|3|Third District (3)|"}},
    {"SchoolList",
     "school_list",
     {},
     5,
     {"list|year_list|probe|1|Elementary (1)|", "list|year_list|probe|2|Middle (2)|",
      "list|year_list|probe|3|High School (3)|"}},
    {"YearList",
     "year_list",
     {},
     5,
     {"list|year_list|probe|2008|2008-2009|", "list|year_list|probe|2009|2009-2010|",
      "list|year_list|probe|2010|2010-2011|"}},
    // The parameter's own choices are not used.
    {"Files", "file", {"*.csv"}, 5, {"file|probe|*.dat||", "file|probe|*.exe||", "file|probe|*.*||"}},
    {"Numbers", "number", {}, 5, {"number|probe|min=3||", "number|probe|max=9||"}},
    {"Date", "date", {"2014-09-01"}, 5, {"date|probe|2009-09-08|2010-06-18|"}},
    {"Edit", "edit", {}, 5, {"error|No Parameter Return Type Set|No parameter return set for type: edit||"}},
};

class DemonstrationCases : public ::testing::TestWithParam<ListingCase>
{
};

TEST_P(DemonstrationCases, SendsFixedValuesForType)
{
    const ListingCase& c = GetParam();
    TestBridge bridge;
    // The validate value is also the expected result, so each case checks that the number set
    // comes back unchanged.
    bridge.setValue(QStringLiteral("validate"), QString::number(c.result));
    ParamDef* def =
        bridge.addParam(QStringLiteral("global"), QStringLiteral("probe"), QStringLiteral("Probe"),
                        QString::fromLatin1(c.type), QString(), QString());
    ASSERT_NE(def, nullptr);
    def->choices = c.choices;
    QString message;
    EXPECT_EQ(bridge.sendParamValues(*def, message), c.result);
    EXPECT_EQ(bridge.lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Validation, DemonstrationCases, ::testing::ValuesIn(demonstrationCases), CaseName());

// An exception from listValues is caught. The result is 1, the message goes both into the out
// parameter and into an App Problem error, and the progress frame is still closed.
TEST(Params, ThrowingHandlerBecomesAppProblem)
{
    TestBridge bridge;
    bridge.throwFromList = true;
    ParamDef* def = bridge.addParam(QStringLiteral("global"), QStringLiteral("probe"),
                                    QStringLiteral("Probe"), QStringLiteral("list"), QString(), QString());
    QString message;
    EXPECT_EQ(bridge.sendParamValues(*def, message), 1);
    EXPECT_EQ(message,
              QStringLiteral("Application threw an uncaught exception, please contact Halcyra Software "
                             "Support to fix this issue."));
    EXPECT_EQ(bridge.lines,
              (QStringList{"start_progress|0", "error|App Problem|" + message + "||", "end_progress|-1"}));
}

// What a run hands to the task: the export kinds from the switches, the decoded password, the run flag.
struct MaskCase
{
    const char* name;
    QStringList switches;
    // The mask commandRun is expected to receive.
    int mask;
};

// Test names show the case name, not its bytes.
void PrintTo(const MaskCase& c, std::ostream* os)
{
    *os << c.name;
}

class MaskCases : public ::testing::TestWithParam<MaskCase>
{
};

// runArguments supplies a path, the connection options and a school, so the run passes its
// requirements and reaches commandRun, where the mask is recorded.
TEST_P(MaskCases, SwitchesChooseExportKinds)
{
    const QTemporaryDir folder;
    TestBridge bridge;
    EXPECT_EQ(bridge.run(runArguments(folder.path()) + GetParam().switches), 0);
    EXPECT_EQ(bridge.runMask, GetParam().mask);
}

// No switch, or --all alone, gives -1. --demo gives 1 and --att gives 2, and both together give 0
// in either order. --all together with one specific switch gives that switch's value.
const MaskCase maskCases[] = {
    {"None", {}, -1},
    {"All", {"--all"}, -1},
    {"Demographics", {"--demo"}, 1},
    {"Attendance", {"--att"}, 2},
    {"DemographicsAndAttendance", {"--demo", "--att"}, 0},
    {"AttendanceBeforeDemographics", {"--att", "--demo"}, 0},
    {"AllAndAttendance", {"--all", "--att"}, 2},
    {"AllAndDemographics", {"--all", "--demo"}, 1},
};

INSTANTIATE_TEST_SUITE_P(Run, MaskCases, ::testing::ValuesIn(maskCases), CaseName());

TEST(Run, TaskReceivesDecodedPassword)
{
    const QTemporaryDir folder;
    TestBridge bridge;
    ASSERT_EQ(bridge.run(runArguments(folder.path())), 0);
    // The run receives both forms: pwd is expected in plain form, while pwdencode keeps the
    // encoded text from the command line.
    EXPECT_EQ(bridge.runValues.value(QStringLiteral("pwd")), QStringLiteral("secret"));
    EXPECT_EQ(bridge.runValues.value(QStringLiteral("pwdencode")), QStringLiteral("WXZ3ZXWQZ3WM"));
    EXPECT_EQ(bridge.runValues.value(QStringLiteral("command")), QStringLiteral("run"));
    EXPECT_EQ(bridge.runValues.value(QStringLiteral("appVersion_")), QStringLiteral("1.2.0.2"));
    // Neither form of the password is logged with the arguments.
    for (const QString& line : bridge.logLines) {
        EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("WXZ3ZXWQZ3WM"))) << line.toStdString();
    }
}

struct LogSchemaCase
{
    const char* name;
    const char* previous; // contents of BridgeStatus.tmp before the run; nullptr: none
    // The expected text of the logSchema value handed to the run.
    const char* logSchema;
};

// Test names show the case name, not its bytes.
void PrintTo(const LogSchemaCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogSchemaCases : public ::testing::TestWithParam<LogSchemaCase>
{
};

// The status file is seeded in the run's --path folder before the run starts, so the run finds it.
TEST_P(LogSchemaCases, PreviousRunDecidesSchemaLogging)
{
    const QTemporaryDir folder;
    if (GetParam().previous != nullptr)
        BridgeSandbox::writeFile(folder.path() + QStringLiteral("/BridgeStatus.tmp"), GetParam().previous);
    TestBridge bridge;
    ASSERT_EQ(bridge.run(runArguments(folder.path())), 0);
    EXPECT_EQ(bridge.runValues.value(QStringLiteral("logSchema")), QString::fromLatin1(GetParam().logSchema));
}

// logSchema is false only when the previous status holds Succeeded, in any letter case, even with
// no time or line ending. No file, or a still-running status, gives true.
const LogSchemaCase logSchemaCases[] = {
    {"NoPreviousRun", nullptr, "true"},
    {"PreviousRunStillRunning", "2014/12/23 22:05:19\tExtract Running\r\n", "true"},
    {"PreviousRunSucceeded", "2014/12/23 22:05:19\tSucceeded\r\n", "false"},
    {"AnyLetterCase", "SUCCEEDED", "false"},
};

INSTANTIATE_TEST_SUITE_P(Run, LogSchemaCases, ::testing::ValuesIn(logSchemaCases), CaseName());

} // namespace
