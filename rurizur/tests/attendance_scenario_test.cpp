// The attendance update over several runs against a writable Rurizur database: after every run the
// host's copy of the attendance (every complete update file applied in name order) equals Rurizur's.
#include "rurizur/tests/enginefixture.h"
#include "rurizur/tests/hostmodel.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr const char* kAttendanceDsn = "RZ_TESTDB_ATTENDANCE_DSN";

using hostmodel::HostModel;
using hostmodel::Marks;

class AttendanceScenarioTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ResetDatabase();
    }

    static std::string Psql(const std::string& sql)
    {
        return hostmodel::AdminPsql(testdb::TestDbEnv::Get().Value("RZ_TESTDB_ATTENDANCE_DATABASE"), sql);
    }

    static void ResetDatabase()
    {
        Psql("TRUNCATE CLASS_ATTENDANCE_DETAIL; TRUNCATE ATTENDANCE_DAILIES2;"
             // Period marks: entered on their day.
             "INSERT INTO CLASS_ATTENDANCE_DETAIL (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, COURSE_CODE, COURSE_SECTION, ABSENCE, LAST_UPDATED, CREATED_ON) VALUES "
             "('101', 2025, '600001', '2025-02-24', 'A', 'MATH', '1', 1, '2025-02-24 09:00', '2025-02-24 "
             "09:00'),"
             "('101', 2025, '600002', '2025-02-25', 'T', 'ENG', '2', 0, '2025-02-25 09:00', '2025-02-25 "
             "09:00'),"
             "('101', 2025, '600003', '2025-02-25', '-', 'ENG', '2', 0, '2025-02-25 09:00', '2025-02-25 "
             "09:00'),"
             "('101', 2024, '600003', '2025-02-25', 'A', 'ENG', '2', 0, '2025-02-25 09:00', '2025-02-25 "
             "09:00');"
             // Daily marks; a present day is no mark.
             "INSERT INTO ATTENDANCE_DAILIES2 (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, ATTENDANCE_AM_PM, DAY_ABSENT, DAY_PRESENT, LAST_UPDATED, CREATED_ON) VALUES "
             "('101', 2025, '600001', '2025-02-24', 'A', 'AM', 1, 0, '2025-02-24 09:00', '2025-02-24 09:00'),"
             "('101', 2025, '600003', '2025-02-26', 'A', 'PM', 1, NULL, '2025-02-26 09:00', NULL),"
             "('101', 2025, '600004', '2025-02-26', 'P', 'AM', 0, 1, '2025-02-26 09:00', NULL);");
    }

    static Marks RurizurMarks()
    {
        return hostmodel::RurizurMarks(testdb::TestDbEnv::Get().Value("RZ_TESTDB_ATTENDANCE_DATABASE"), "101",
                                       "2025");
    }

    // One run of the bridge on the day (a fresh engine, as a new process would be); the host then
    // imports what it wrote. Returns the data lines of the new update files.
    int RunOn(int year, int month, int day, const char* version = "1.2.0.2")
    {
        engine_ = std::make_unique<ExpEngine>();
        SetToday(year, month, day);
        QObject::connect(engine_.get(), &AppTaskBase::writeLog,
                         [this](int, const QString& message, const QString&) { log_ << message; });
        ParameterMap parameters = Parameters(kAttendanceDsn, "101", QString());
        parameters.insert("appVersion_", version);
        QString error;
        EXPECT_TRUE(engine_->BeginExecute(parameters, ExportAttendance, error))
            << error.toStdString() << "\n"
            << log_.join('\n').toStdString();
        engine_.reset();
        const int lines = host_.ApplyNewFiles(OutputFolder());
        EXPECT_TRUE(QDir(OutputFolder()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(hostmodel::Difference(host_.Current(), RurizurMarks()), "");
        return lines;
    }

    HostModel host_;
};

// The scenarios share one writable database, so they run one after the other in one test.
class AttendanceScenarios : public AttendanceScenarioTest
{
public:
    void FirstRunSendsEveryMarkAndAQuietRunNothing()
    {
        EXPECT_EQ(RunOn(2025, 3, 3), 4);
        EXPECT_EQ(host_.Current().size(), 4u);
        EXPECT_EQ(RunOn(2025, 3, 4), 0);
        // A second run on the same day, within the same second: a new file, nothing replaced.
        EXPECT_EQ(RunOn(2025, 3, 4), 0);
        EXPECT_EQ(QDir(OutputFolder()).entryList({"Update *.PDU"}, QDir::Files).size(), 3);
    }

    // One change between two runs: the next run writes exactly the lines given, the one after nothing.
    struct ChangeCase
    {
        const char* description;
        const char* change;
        std::vector<std::string> lines;
    };

    void EachChangeIsWrittenOnce()
    {
        const ChangeCase cases[] = {
            {"A -> T",
             "UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', LAST_UPDATED = '2025-03-04 09:00' "
             "WHERE STUDENT_ID = '600001'",
             {"600001\t02/24/2025\tMATH-1\tT"}},
            {"a deletion inside the overlap",
             "DELETE FROM CLASS_ATTENDANCE_DETAIL WHERE STUDENT_ID = '600002'",
             {"600002\t02/25/2025\tENG-2\t"}},
            {"a NULL code on a sent mark",
             "UPDATE ATTENDANCE_DAILIES2 SET ATTENDANCE_CODE = NULL, LAST_UPDATED = '2025-03-04 09:00' "
             "WHERE STUDENT_ID = '600001'",
             {"600001\t02/24/2025\tAM\t"}},
            {"a new mark without change dates",
             "INSERT INTO ATTENDANCE_DAILIES2 (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, ATTENDANCE_AM_PM) VALUES ('101', 2025, '600002', '2025-03-03', 'E', 'AM')",
             {"600002\t03/03/2025\tAM\tE"}},
            {"a present day replacing an absence",
             "UPDATE ATTENDANCE_DAILIES2 SET DAY_PRESENT = 1, LAST_UPDATED = '2025-03-04 09:00' "
             "WHERE STUDENT_ID = '600003'",
             {"600003\t02/26/2025\tPM\t"}},
        };
        for (const ChangeCase& c : cases) {
            SCOPED_TRACE(c.description);
            QDir(OutputFolder()).removeRecursively();
            host_ = HostModel();
            ResetDatabase();
            RunOn(2025, 3, 3);
            Psql(c.change);
            RunOn(2025, 3, 5);
            EXPECT_EQ(host_.LastLines(), c.lines);
            EXPECT_EQ(RunOn(2025, 3, 6), 0);
        }
    }

    // Marks dated after the overlap's start but changed before the read windows are blanked by every
    // run; they must be read again and never reach the host as withdrawn.
    void MarksEnteredAheadAreNeverWithdrawn()
    {
        Psql("INSERT INTO ATTENDANCE_DAILIES2 (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, ATTENDANCE_AM_PM, LAST_UPDATED, CREATED_ON) VALUES "
             "('101', 2025, '600004', '2025-03-20', 'FT', 'AM', '2025-02-10 09:00', '2025-02-10 09:00'),"
             "('101', 2025, '600004', '2025-03-21', 'FT', 'AM', NULL, NULL)");
        EXPECT_EQ(RunOn(2025, 3, 3), 6);
        for (int day = 4; day <= 21; ++day) {
            SCOPED_TRACE(day);
            EXPECT_EQ(RunOn(2025, 3, day), 0);
        }
    }

    // Period marks go out under AttSecRef; without any period mark the period table is AttPerRef's.
    void PeriodKeyHeaders()
    {
        Psql("TRUNCATE CLASS_ATTENDANCE_DETAIL");
        RunOn(2025, 3, 3);
        const QStringList files = QDir(OutputFolder()).entryList({"Update *.PDU"}, QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(
            OutputFile(files[0]).contains("// Cached Period Attendance\r\nAttStdRef\tAttDate\tAttPerRef\t"));

        QDir(OutputFolder()).removeRecursively();
        host_ = HostModel();
        ResetDatabase();
        RunOn(2025, 3, 3);
        const QStringList again = QDir(OutputFolder()).entryList({"Update *.PDU"}, QDir::Files, QDir::Name);
        ASSERT_EQ(again.size(), 1);
        EXPECT_TRUE(
            OutputFile(again[0]).contains("// Cached Period Attendance\r\nAttStdRef\tAttDate\tAttSecRef\t"));
    }

    // The reads as the database receives them, written out by hand: the declared columns in order,
    // the school, year and '-' conditions, the read window of the change dates (one day longer),
    // and on a first run the read of every mark again.
    void QueriesAsDeclared()
    {
        log_.clear();
        RunOn(2025, 3, 3);
        const QString classColumns =
            "SELECT DISTINCT att.STUDENT_ID, att.ATTENDANCE_DATE, att.ATTENDANCE_CODE, att.ATTENDANCE_DAY, "
            "att.COURSE_SECTION, att.COURSE_CODE, att.ATTENDANCE_DAY, att.ABSENCE, att.EXCUSED_ABSENCE, "
            "att.UNEXCUSED_ABSENCE, att.TARDY, att.EXCUSED_TARDY, att.UNEXCUSED_TARDY, att.LAST_UPDATED, "
            "att.CREATED_ON, att.SCHOOL_CODE, att.SCHOOL_YEAR FROM CLASS_ATTENDANCE_DETAIL att  WHERE "
            "att.SCHOOL_YEAR = 2025 AND att.SCHOOL_CODE = '101' AND (att.ATTENDANCE_CODE <> '-' OR "
            "att.ATTENDANCE_CODE IS NULL)";
        const QString dailyColumns =
            "SELECT DISTINCT att.STUDENT_ID, att.ATTENDANCE_DATE, att.ATTENDANCE_CODE, att.ATTENDANCE_AM_PM, "
            "att.DAY_ABSENT, att.DAY_EXCUSED_ABSENT, att.DAY_UNEXCUSED_ABSENT, att.DAY_TARDY, "
            "att.DAY_EXCUSED_TARDY, att.DAY_UNEXCUSED_TARDY, att.DO_NOT_CALL, att.LAST_UPDATED, "
            "att.CREATED_ON, "
            "att.SCHOOL_CODE, att.SCHOOL_YEAR, att.DAY_PRESENT FROM ATTENDANCE_DAILIES2 att  WHERE "
            "att.SCHOOL_YEAR = 2025 AND att.SCHOOL_CODE = '101' AND (att.ATTENDANCE_CODE <> '-' OR "
            "att.ATTENDANCE_CODE IS NULL) AND (att.DAY_PRESENT <> 1 OR att.DAY_PRESENT IS NULL)";
        // A first run has nothing to compare with: every mark is read once, by attendance date.
        const QString windowStart = " AND ( att.CREATED_ON >= TO_DATE( '";
        for (const QString& sql :
             {classColumns + " ORDER BY att.STUDENT_ID", dailyColumns + " ORDER BY att.STUDENT_ID"}) {
            SCOPED_TRACE(sql.toStdString());
            EXPECT_TRUE(Logged(sql));
            EXPECT_FALSE(LoggedStartingWith(sql.left(sql.indexOf(" ORDER BY")) + windowStart));
        }
        // After a first run: the change-date windows from the update date minus the overlap, then the
        // blanked marks, those from that date on, by attendance date.
        log_.clear();
        RunOn(2025, 3, 4);
        for (const QString& columns : {classColumns, dailyColumns}) {
            SCOPED_TRACE(columns.toStdString());
            EXPECT_TRUE(LoggedStartingWith(columns + windowStart +
                                           "20250216', 'YYYYMMDD' ) OR att.LAST_UPDATED >= "
                                           "TO_DATE( '20250216', 'YYYYMMDD' )) AND ( "));
        }
        EXPECT_TRUE(Logged(classColumns +
                           " AND att.ATTENDANCE_DATE >= TO_DATE( '20250216', 'YYYYMMDD' ) ORDER "
                           "BY att.STUDENT_ID"));
    }

    // A changed configuration starts afresh: every mark is sent again, and the host still equals Rurizur.
    void ConfigurationChangeSendsEverythingAgain()
    {
        EXPECT_EQ(RunOn(2025, 3, 3), 4);
        Psql("UPDATE CLASS_ATTENDANCE_DETAIL SET ATTENDANCE_CODE = 'T', LAST_UPDATED = '2025-03-04 09:00' "
             "WHERE STUDENT_ID = '600001'");
        EXPECT_EQ(RunOn(2025, 3, 5, "1.2.0.3"), 4);
        EXPECT_TRUE(Logged("Bridge Configuration Changed."));
        EXPECT_EQ(RunOn(2025, 3, 6, "1.2.0.3"), 0);
    }
};

TEST_F(AttendanceScenarios, EveryScenarioKeepsTheHostEqualToRurizur)
{
    const struct
    {
        const char* name;
        void (AttendanceScenarios::*scenario)();
    } scenarios[] = {
        {"FirstRunSendsEveryMarkAndAQuietRunNothing",
         &AttendanceScenarios::FirstRunSendsEveryMarkAndAQuietRunNothing},
        {"EachChangeIsWrittenOnce", &AttendanceScenarios::EachChangeIsWrittenOnce},
        {"MarksEnteredAheadAreNeverWithdrawn", &AttendanceScenarios::MarksEnteredAheadAreNeverWithdrawn},
        {"PeriodKeyHeaders", &AttendanceScenarios::PeriodKeyHeaders},
        {"QueriesAsDeclared", &AttendanceScenarios::QueriesAsDeclared},
        {"ConfigurationChangeSendsEverythingAgain",
         &AttendanceScenarios::ConfigurationChangeSendsEverythingAgain},
    };
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        QDir(OutputFolder()).removeRecursively();
        host_ = HostModel();
        ResetDatabase();
        (this->*scenario.scenario)();
    }
}

} // namespace
