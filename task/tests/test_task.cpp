#include "foundation/xexception.h"
#include "log/logmanager.h"
#include "messages/messagewiring.h"
#include "messages/sismessagewriter.h"
#include "task/bridgetaskbase.h"
#include "task/schoolconfig.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace {

class FixedClock : public Clock
{
public:
    XDateTime now;
    XDateTime Now() const override { return now; }
};

struct Line
{
    int level;
    std::string message;
    std::string method;
    bool operator==(const Line&) const = default;
};

// A task whose export body the test supplies.
class TestTask : public BridgeTaskBase
{
public:
    std::function<bool(QString&)> body = [](QString&) { return true; };
    int executed = 0;
    std::vector<Line> log;
    std::vector<std::string> increments;
    std::vector<std::string> warnings;
    std::vector<std::pair<std::string, int>> progress;
    std::vector<std::pair<std::string, std::string>> errors;
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();

    TestTask()
    {
        SetClock(clock);
        SetProgressTotals(2, 5, 45, 1, 2);
        connect(this, &AppTaskBase::writeLog,
                [this](int level, const QString& message, const QString& method) {
                    log.push_back({level, message.toStdString(), method.toStdString()});
                });
        connect(this, &AppTaskBase::writeProgressIncrement,
                [this](const QString& text) { increments.push_back(text.toStdString()); });
        connect(this, &AppTaskBase::writeProgressWarning,
                [this](const QString& text) { warnings.push_back(text.toStdString()); });
        connect(this, &AppTaskBase::writeProgress,
                [this](const QString& type, int total) { progress.emplace_back(type.toStdString(), total); });
        connect(this, &AppTaskBase::writeError, [this](const QString& key, const QString& message) {
            errors.emplace_back(key.toStdString(), message.toStdString());
        });
    }

    bool Execute(ParameterMap, int, QString& error) override
    {
        ++executed;
        return body(error);
    }

    bool Logged(const Line& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    void Today(int year, int month, int day)
    {
        clock->now = XDateTime(XDate::FromYMD(year, month, day), XTime(0));
    }
};

class TaskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::setlocale(LC_ALL, "C");
        XDateLocale::Load();
        ASSERT_TRUE(dir.isValid());
        task.Today(2015, 3, 15);
    }

    void WriteUpdateDate(const char* value)
    {
        QFile file(dir.filePath("SchoolConfig.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("<SchoolConfig>\r\n<UpdateDate UpdateDateValue=\"%1\"/>\r\n</SchoolConfig>\r\n")
                       .arg(value)
                       .toLatin1());
    }

    ParameterMap Parameters() const
    {
        ParameterMap parameters;
        parameters.insert("path", dir.path());
        return parameters;
    }

    QTemporaryDir dir;
    TestTask task;
};

const std::string begin = "BridgeTaskBase::BeginExecute";

// The task wired as the application wires it, to a writer on buffers: what a run says reaches the
// host as the exact protocol lines, on the right stream.
TEST_F(TaskTest, WiredTaskMessagesReachTheHostAsProtocolLines)
{
    QBuffer out, err, console;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    console.open(QIODevice::WriteOnly);
    SISMessageWriter writer(&out, &err);
    LogManager log(QStringLiteral("Rurizur"), QString(), QString(), &console);
    connectHostMessages(&task, &writer, &log);

    WriteUpdateDate("01-Mar-2015");
    task.body = [this](QString&) {
        task.PutJobText(QStringLiteral("Reading Student Demographics..."));
        task.LogMessage(6, QStringLiteral("Phone number not read"));
        return true;
    };
    QString error;
    ASSERT_TRUE(task.BeginExecute(Parameters(), ExportDemographics, error));
    ParameterMap blocked;
    blocked.insert("path", dir.filePath("SchoolConfig.xml/sub"));
    EXPECT_FALSE(task.BeginExecute(blocked, ExportDemographics, error));

    EXPECT_EQ(out.data().toStdString(), "inc_progress\tStarting Execution...\n"
                                        "start_progress\t54\n"
                                        "inc_progress\tReading Student Demographics...\n"
                                        "warn_progress\tPhone number not read\n"
                                        "inc_progress\tStarting Execution...\n");
    EXPECT_EQ(err.data().toStdString(), "error\tfile\tCould not create pde folder: " +
                                            dir.filePath("SchoolConfig.xml/sub").toStdString() + "\n");
    EXPECT_TRUE(console.data().contains("Could not create pde folder: "));
}

TEST_F(TaskTest, SuccessfulRunAnnouncesTheProgressAndTheUpdateDate)
{
    WriteUpdateDate("01-Mar-2015");
    QString error;
    EXPECT_TRUE(task.BeginExecute(Parameters(), ExportDemographics, error));
    EXPECT_EQ(task.executed, 1);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(task.Logged({5, "Starting Execution...", begin}));
    EXPECT_TRUE(task.Logged({7, "PDE Folder is: " + dir.path().toStdString() + "/", ""}));
    EXPECT_TRUE(task.Logged({7, "Update Date is: Mar 01 2015", begin}));
    EXPECT_EQ(task.UpdateDate(), XDate::FromYMD(2015, 3, 1));
    ASSERT_EQ(task.progress.size(), 1u);
    EXPECT_EQ(task.progress[0], std::make_pair(std::string("start_progress"), 54));
    EXPECT_EQ(task.increments, std::vector<std::string>{"Starting Execution..."});
}

struct BarrierCase
{
    const char* description;
    std::function<bool(QString&)> body;
    std::string error;
    std::vector<Line> lines;
};

class BarrierTest : public TaskTest, public ::testing::WithParamInterface<BarrierCase>
{
};

TEST_P(BarrierTest, EveryFailureBecomesALoggedErrorAndFalse)
{
    task.body = GetParam().body;
    QString error;
    EXPECT_FALSE(task.BeginExecute(Parameters(), ExportDemographics, error));
    EXPECT_EQ(error.toStdString(), GetParam().error) << GetParam().description;
    std::vector<Line> lines;
    bool after = false;
    for (const Line& line : task.log) {
        after = after || line.message.rfind("Update Date is: ", 0) == 0;
        if (after && line.message.rfind("Update Date is: ", 0) != 0 &&
            line.message.rfind("Calculating Progress Size", 0) != 0) {
            lines.push_back(line);
        }
    }
    EXPECT_EQ(lines, GetParam().lines) << GetParam().description;
}

INSTANTIATE_TEST_SUITE_P(
    Results, BarrierTest,
    ::testing::Values(
        BarrierCase{"false without a message",
                    [](QString&) { return false; },
                    "Bridge execution failed, consult logs for more information.",
                    {{3, "Bridge execution failed, consult logs for more information.", begin}}},
        BarrierCase{"false with the engine's message",
                    [](QString& error) {
                        error = "user missing or blank.";
                        return false;
                    },
                    "user missing or blank.",
                    {{3, "user missing or blank.", begin}}},
        BarrierCase{"XException",
                    [](QString&) -> bool { throw XException("Table does not exist : STUDENTS"); },
                    "",
                    {{7, "Caught Exception", begin}, {3, "Table does not exist : STUDENTS", begin}}},
        BarrierCase{"anything else",
                    [](QString&) -> bool { throw std::bad_alloc(); },
                    "",
                    {{3, "Execute failed for an unkown reason, please consult Halcyra support.", begin}}}));

TEST_F(TaskTest, FolderThatCannotBeCreatedStopsBeforeExecute)
{
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ParameterMap parameters;
    parameters.insert("path", dir.filePath("file/sub"));
    QString error;
    EXPECT_FALSE(task.BeginExecute(parameters, ExportEverything, error));
    EXPECT_EQ(task.executed, 0);
    const std::string message = "Could not create pde folder: " + dir.filePath("file/sub").toStdString();
    EXPECT_TRUE(task.Logged({3, message, "BridgeTaskBase::SetPDEFolder"}));
    ASSERT_EQ(task.errors.size(), 1u);
    EXPECT_EQ(task.errors[0], std::make_pair(std::string("file"), message));
    EXPECT_TRUE(task.progress.empty());
}

// The files would go to another folder, with "?" for the characters Windows-1252 lacks.
TEST_F(TaskTest, FolderNameOutsideWindows1252StopsBeforeExecute)
{
    const QString folder = dir.filePath(QString::fromUtf8("\xC5\x81\xC3\xB3"
                                                          "d\xC5\xBA")); // Łódź
    ParameterMap parameters;
    parameters.insert("path", folder);
    QString error;
    EXPECT_FALSE(task.BeginExecute(parameters, ExportEverything, error));
    EXPECT_EQ(task.executed, 0);
    const std::string message = "Could not use pde folder: " + folder.toStdString() +
                                " (its name holds characters outside Windows-1252)";
    EXPECT_TRUE(task.Logged({3, message, "BridgeTaskBase::SetPDEFolder"}));
    ASSERT_EQ(task.errors.size(), 1u);
    EXPECT_EQ(task.errors[0], std::make_pair(std::string("file"), message));
    EXPECT_FALSE(QDir(dir.filePath(QString::fromUtf8("?\xC3\xB3"
                                                     "d?")))
                     .exists());
}

TEST_F(TaskTest, BackslashesSeparateFoldersToo)
{
    QString path = dir.path() + "\\a\\b";
    EXPECT_TRUE(task.SetPDEFolder(path));
    EXPECT_TRUE(QDir(dir.filePath("a/b")).exists());
    EXPECT_TRUE(task.PDEFolder().Path() == XString::FromQString(dir.filePath("a/b") + "/"));
}

struct SizeCase
{
    const char* description;
    int exportKinds;
    std::array<int, 5> budgets;
    std::array<int, 3> today;
    const char* updateDate;
    const char* filterDaily;
    const char* filterPeriod;
    int expected;
};

class ProgressSizeTest : public TaskTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(ProgressSizeTest, CountsTheStepsTheRunWillAnnounce)
{
    const SizeCase& c = GetParam();
    if (c.updateDate != nullptr) {
        WriteUpdateDate(c.updateDate);
    }
    task.Today(c.today[0], c.today[1], c.today[2]);
    ParameterMap parameters;
    if (c.filterDaily != nullptr) {
        parameters.insert("filterdaily", c.filterDaily);
    }
    if (c.filterPeriod != nullptr) {
        parameters.insert("filterperiod", c.filterPeriod);
    }
    task.SetParameters(parameters);
    ASSERT_TRUE(task.SetPDEFolder(dir.path()));
    const auto& b = c.budgets;
    EXPECT_EQ(task.CalculateProgressSize(c.exportKinds, b[0], b[1], b[2], b[3], b[4], task.PDEFolder()),
              c.expected)
        << c.description;
}

constexpr std::array<int, 5> rurizur = {2, 5, 45, 1, 2};

INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressSizeTest,
    ::testing::Values(
        SizeCase{"demographics only", 1, rurizur, {2014, 10, 15}, nullptr, nullptr, nullptr, 54},
        SizeCase{"full run, no update date: 42 days / 6",
                 -1,
                 rurizur,
                 {2014, 10, 15},
                 nullptr,
                 nullptr,
                 nullptr,
                 77},
        SizeCase{"March: the school year began the September before",
                 -1,
                 rurizur,
                 {2015, 3, 15},
                 nullptr,
                 nullptr,
                 nullptr,
                 54 + 33 + 65},
        SizeCase{"attendance only", 2, rurizur, {2014, 10, 15}, nullptr, nullptr, nullptr, 9 + 8 + 15},
        SizeCase{
            "update date today", -1, rurizur, {2015, 3, 15}, "15-Mar-2015", nullptr, nullptr, 54 + 2 + 3},
        SizeCase{"update date in the future",
                 -1,
                 rurizur,
                 {2015, 3, 15},
                 "20-Mar-2015",
                 nullptr,
                 nullptr,
                 54 + 2 + 3},
        SizeCase{"five days back still counts one",
                 -1,
                 rurizur,
                 {2015, 3, 15},
                 "10-Mar-2015",
                 nullptr,
                 nullptr,
                 54 + 2 + 3},
        SizeCase{"thirteen days back counts two",
                 -1,
                 rurizur,
                 {2015, 3, 15},
                 "02-Mar-2015",
                 nullptr,
                 nullptr,
                 54 + 3 + 5},
        SizeCase{"filterdaily exactly true drops the daily part",
                 -1,
                 rurizur,
                 {2014, 10, 15},
                 nullptr,
                 "true",
                 nullptr,
                 54 + 15},
        SizeCase{
            "filterdaily in capitals does not", -1, rurizur, {2014, 10, 15}, nullptr, "TRUE", nullptr, 77},
        SizeCase{"filterperiod true drops the period part",
                 -1,
                 rurizur,
                 {2014, 10, 15},
                 nullptr,
                 nullptr,
                 "true",
                 54 + 8},
        SizeCase{"a daily budget of 0 drops the part with its + 1",
                 -1,
                 {2, 5, 45, 0, 2},
                 {2014, 10, 15},
                 nullptr,
                 nullptr,
                 nullptr,
                 54 + 15},
        SizeCase{"all budgets 0", -1, {0, 0, 0, 0, 0}, {2014, 10, 15}, nullptr, nullptr, nullptr, 2}));

TEST_F(TaskTest, BudgetsOfZeroAreLoggedButUsed)
{
    ASSERT_TRUE(task.SetPDEFolder(dir.path()));
    EXPECT_EQ(task.CalculateProgressSize(1, 0, 5, -3, 0, 1, task.PDEFolder()), 4);
    std::vector<std::string> lines;
    for (const Line& line : task.log) {
        EXPECT_EQ(line.level, 7);
        EXPECT_EQ(line.method, "BridgeTaskBase::CalculateProgressSize");
        lines.push_back(line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Calculating Progress Size: Setup total is 0 or less",
                                               "Calculating Progress Size: Import total is 0 or less",
                                               "Calculating Progress Size: Daily Att total is 0 or less"}));
}

TEST_F(TaskTest, LogMessageFeedsTheHostForProgressAndWarningLevels)
{
    const struct
    {
        int level;
        bool increment;
        bool warning;
    } cases[] = {{3, false, false}, {5, true, false}, {6, false, true}, {7, false, false}, {9, false, false}};
    for (const auto& c : cases) {
        task.increments.clear();
        task.warnings.clear();
        task.log.clear();
        task.LogMessage(c.level, "text", "Some::Method");
        EXPECT_EQ(task.increments.size(), c.increment ? 1u : 0u) << c.level;
        EXPECT_EQ(task.warnings.size(), c.warning ? 1u : 0u) << c.level;
        EXPECT_EQ(task.log, (std::vector<Line>{{c.level, "text", "Some::Method"}})) << c.level;
    }
}

TEST_F(TaskTest, LogAndThrowLogsThenThrowsTheSameText)
{
    try {
        task.LogAndThrow(2, XString("Caf\xe9 failed"));
        FAIL() << "no exception";
    } catch (const XException& exception) {
        EXPECT_STREQ(exception.Text(), "Caf\xe9 failed");
    }
    ASSERT_EQ(task.log.size(), 1u);
    EXPECT_EQ(task.log[0], (Line{2, "Caf\xc3\xa9 failed", ""}));
}

TEST_F(TaskTest, ListsAndDefaultsOfTheBaseTasks)
{
    QString error;
    EXPECT_FALSE(task.LoadList("school_list", "school", {}, error));
    EXPECT_TRUE(task.Logged({3, "Not set up yet.", "BridgeTaskBase::LoadList"}));
    AppTaskBase plain;
    EXPECT_FALSE(plain.Execute({}, -1, error));
    EXPECT_EQ(error.toStdString(), "Execute not defined correctly in ExpEngine.");
    EXPECT_EQ(plain.GetProgressSize(-1), 0);
    EXPECT_NE(plain.CreateTask(), nullptr);
}

TEST_F(TaskTest, JobTextIsAProgressIncrementAndAnInformationalLine)
{
    task.PutJobText(XString("Reading Student Demographics..."));
    EXPECT_EQ(task.increments, std::vector<std::string>{"Reading Student Demographics..."});
    EXPECT_EQ(task.log,
              (std::vector<Line>{{7, "Reading Student Demographics...", "BridgeTaskBase::PutJobText"}}));
}

TEST_F(TaskTest, SchoolConfigElementsRoundTrip)
{
    const XFileSpec folder(XString::FromQString(dir.path() + "/"));
    std::vector<SchoolConfigElement> elements;
    for (const auto& entry : SchoolConfigFile::Entries()) {
        elements.push_back({entry.element, entry.attribute, XString("v ") + entry.element});
    }
    elements[SchoolConfigFile::LastDSN].value = "My Data/Source>";
    SchoolConfigFile::Write(folder, elements);
    const auto read = SchoolConfigFile::ReadAll(folder);
    ASSERT_EQ(read.size(), elements.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_TRUE(read[i].element == elements[i].element);
        EXPECT_TRUE(read[i].attribute == elements[i].attribute);
        EXPECT_TRUE(read[i].value == elements[i].value) << read[i].value.c_str();
    }
}

TEST_F(TaskTest, MissingSchoolConfigReadsAsNothing)
{
    const XFileSpec folder(XString::FromQString(dir.path() + "/"));
    EXPECT_TRUE(SchoolConfigFile::ReadAll(folder).empty());
    EXPECT_TRUE(SchoolConfigFile::ReadUpdateDate(folder).IsNone());
    EXPECT_TRUE(SchoolConfigFile::ReadUpdateDateTime(folder).IsNone());
    EXPECT_TRUE(SchoolConfigFile::ReadOverlapInDays(folder).IsEmpty());
}

} // namespace
