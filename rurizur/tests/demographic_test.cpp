#include "rurizur/tests/enginefixture.h"

#include "odbc/connection.h"
#include "odbc/recordset.h"

#include <string>
#include <vector>

namespace {

using DemographicImportTest = EngineFixture;

// The demographic run of school 101, year 2024-25, against the fixture database.
class FixtureRunTest : public EngineFixture
{
protected:
    void RunDemographics(const char* school)
    {
        QString error;
        ASSERT_TRUE(
            engine_->BeginExecute(Parameters(kFixtureDsn, school, "2024-25"), ExportDemographics, error))
            << error.toStdString() << "\n"
            << log_.join('\n').toStdString();
    }
};

TEST_F(FixtureRunTest, WritesTheTeachingAndReferenceTablesOfTheSchoolAndYear)
{
    RunDemographics("101");
    for (const char* file :
         {"AttCodes.pef", "PerAttCodes.pef", "Courses.pef", "StudentSched.pef", "Sections.pef", "Bins.pef",
          "Terms.pef", "Calendar.pef", "StudentGrades.pef", "Staff.pef"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(OutputFile(file), Expected(QStringLiteral("fixture_2024-25/") + file));
    }
    // All fourteen declarations in run order, with the custom fields of every table.
    EXPECT_TRUE(OutputFile("Rurizur.PDE").contains(Expected("fixture_2024-25/declarations.txt")));
}

TEST_F(FixtureRunTest, SectionsAndTermsFlowFromScheduleToSectionsToTerms)
{
    RunDemographics("101");
    const struct
    {
        const char* key;
        bool inSections;
        const char* why;
    } sections[] = {
        {"ART-01", true, "class attendance only, taken by no included student"},
        {"MAT-01", true, "class attendance and the schedule"},
        {"ENG-02", true, "added by the schedule"},
        {"SCI-01", false, "scheduled only as 'Active'"},
        {"SCI-02", false, "scheduled only by an excluded student, no attendance"},
        {"GYM-01", false, "attendance with school code '-'"},
    };
    for (const auto& c : sections) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.why);
        EXPECT_EQ(engine_->Sections().Contains(c.key), c.inSections);
    }
    EXPECT_TRUE(Logged("Section Filtered out: SCI-02"));

    const struct
    {
        const char* code;
        bool inTerms;
    } terms[] = {{"FY", true}, {"S1", true}, {"S2", true}, {"T3", false}, {"X9", false}};
    for (const auto& c : terms) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(engine_->Terms().Contains(c.code), c.inTerms);
        EXPECT_EQ(Logged(QStringLiteral("Add Term: ") + c.code), c.inTerms);
    }
    // T3, the term of the filtered-out section, is still a marking period by its type.
    EXPECT_FALSE(OutputFile("Terms.pef").contains("T3\t"));
    EXPECT_TRUE(OutputFile("Bins.pef").contains("T3\t"));
    // Marking periods the grades of the school and year use; the school 102 grade's X1 is not one.
    EXPECT_TRUE(engine_->GradeMarkingPeriods().Contains("Q1"));
    EXPECT_TRUE(engine_->GradeMarkingPeriods().Contains("Q2"));
    EXPECT_EQ(engine_->GradeMarkingPeriods().Size(), 2u);
}

TEST_F(FixtureRunTest, MarkingPeriodsOfASchoolWithoutGradesAreTheCyclesTypedSo)
{
    RunDemographics("103");
    EXPECT_EQ(OutputFile("Bins.pef"), Expected("fixture_2024-25_school103/Bins.pef"));
    // No section of school 103, so no term.
    EXPECT_TRUE(OutputFile("Terms.pef").isEmpty());
    EXPECT_EQ(engine_->GradeMarkingPeriods().Size(), 0u);
}

TEST_F(DemographicImportTest, AbsentTablesAreLoggedAndTheRunGoesOn)
{
    QString error;
    ASSERT_TRUE(engine_->BeginExecute(Parameters(kMinimalDsn, "101", "2025"), ExportDemographics, error))
        << log_.join('\n').toStdString();
    const struct
    {
        const char* text;
        int times;
        const char* file;
    } absent[] = {
        {"Attendance Codes Table: ATTENDANCE_CODES does not exist.", 1, "AttCodes.pef"},
        {"Class Attendance Codes Table: CLASS_ATTENDANCE_CODES does not exist.", 1, "PerAttCodes.pef"},
        {"School Curriculum: SCHOOL_CURRICULUM does not exist.", 1, "Courses.pef"},
        {"Student Schedule: STUDENT_SCHEDULE does not exist.", 1, "StudentSched.pef"},
        {"Sections: MASTER_CLASS_SCHEDULE or MASTER_CLASS_SUBSECTIONS does not exist.", 1, "Sections.pef"},
        // Marking Periods and Attendance Cycles both name the SCHOOL table.
        {"School Info: SCHOOL does not exist.", 2, "Bins.pef"},
        {"School Info: SCHOOL does not exist.", 2, "Terms.pef"},
        {"Calendar: CALENDAR does not exist.", 1, "Calendar.pef"},
        {"Student Schedule: STUDENT_GRADE_HISTORY does not exist.", 1, "StudentGrades.pef"},
    };
    for (const auto& c : absent) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(log_.count(c.text), c.times);
        EXPECT_EQ(LevelOf(c.text), 7);
        EXPECT_FALSE(QFile::exists(OutputFolder() + "/" + c.file));
    }
    // Staff Demographics, the last step, still runs: DISTRICT_TEACHERS alone, no conditions.
    EXPECT_EQ(OutputFile("Staff.pef"), Expected("fixture_min_2025/Staff.pef"));
    EXPECT_TRUE(OutputFile("Rurizur.PDE")
                    .contains("// Staff Demographics\r\nStaffKey\tStaffFirstName\tStaffMiddleName\t"
                              "StaffFullName\r\n#include \"Staff.pef\"\r\n"));
}

// Statements run as the administrator on the scratch copy of the minimal fixture; the tables they
// create are dropped again at the end of the case. Only one test uses that database.
class ScratchTables
{
public:
    static constexpr const char* kScratchDsn = "RZ_TESTDB_FIXTURE_SCRATCH_DSN";

    explicit ScratchTables(const std::vector<std::string>& statements)
    {
        const testdb::TestDbEnv& env = testdb::TestDbEnv::Get();
        admin_.Open("Provider=MSDASQL;Persist Security Info=False;Data Source=" + env.Value(kScratchDsn) +
                    ";User ID=" + env.AdminUser() + ";Password=" + env.AdminPassword() + ";");
        static const std::string kCreate = "CREATE TABLE ";
        for (const std::string& statement : statements) {
            Run(statement);
            if (statement.starts_with(kCreate)) {
                const std::string table =
                    statement.substr(kCreate.size(), statement.find(' ', kCreate.size()) - kCreate.size());
                Run("GRANT SELECT ON " + table + " TO " + env.User());
                tables_.push_back(table);
            }
        }
    }
    ScratchTables(const ScratchTables&) = delete;
    ScratchTables& operator=(const ScratchTables&) = delete;
    ~ScratchTables()
    {
        for (const std::string& table : tables_) {
            try {
                Run("DROP TABLE " + table);
            } catch (...) {
                ADD_FAILURE() << "could not drop " << table;
            }
        }
    }

private:
    void Run(const std::string& sql)
    {
        odbc::Recordset statement;
        statement.Open(sql, admin_);
    }

    odbc::Connection admin_;
    std::vector<std::string> tables_;
};

// Tables added to a minimal database one case at a time: a column that a condition uses unchecked
// stops the run in its step; cycles without any grade table still give the marking periods typed so.
TEST_F(DemographicImportTest, TablesAddedToAMinimalDatabase)
{
    const struct
    {
        const char* name;
        std::vector<std::string> statements;
        // Empty: the run succeeds and writes binsFile.
        const char* stoppedIn;
        const char* binsFile;
    } cases[] = {
        {"class codes without SCHOOL_YEAR",
         {"CREATE TABLE CLASS_ATTENDANCE_CODES (ATTENDANCE_CODE VARCHAR(10))"},
         "Reading Class Attendance Codes...",
         nullptr},
        {"schedule without COURSE_STATUS",
         {"CREATE TABLE STUDENT_SCHEDULE (STUDENT_ID VARCHAR(20), COURSE_SECTION VARCHAR(20), "
          "COURSE_CODE VARCHAR(20), SCHOOL_YEAR INTEGER)"},
         "Reading Student Schedule...",
         nullptr},
        {"grades without SCHOOL_YEAR",
         {"CREATE TABLE SCHOOL_ATTENDANCE_CYCLES (ATTENDANCE_CYCLE_CODE VARCHAR(10))",
          "CREATE TABLE STUDENT_GRADE_HISTORY (STUDENT_ID VARCHAR(20), COURSE_SECTION VARCHAR(20), "
          "COURSE_CODE VARCHAR(20), MARKING_PERIOD_CODE VARCHAR(10))"},
         "Reading Marking Periods...",
         nullptr},
        {"calendar without SCHOOL_YEAR",
         {"CREATE TABLE CALENDAR (CALENDAR_DATE DATE)"},
         "Reading Calendar...",
         nullptr},
        {"cycles without a grade table",
         {"CREATE TABLE SCHOOL_ATTENDANCE_CYCLES (ATTENDANCE_CYCLE_CODE VARCHAR(10), "
          "ATTENDANCE_CYCLE_TYPE VARCHAR(40))",
          "INSERT INTO SCHOOL_ATTENDANCE_CYCLES VALUES ('M1', 'Marking Period'), ('G1', 'Grading'), "
          "('M2', 'marking period')"},
         nullptr,
         "M1\tMarking Period\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const ScratchTables scratch(c.statements);
        QString error;
        const bool ran = engine_->BeginExecute(Parameters(ScratchTables::kScratchDsn, "101", "2025"),
                                               ExportDemographics, error);
        if (c.stoppedIn != nullptr) {
            EXPECT_FALSE(ran);
            EXPECT_TRUE(Logged("Primary field NULL in XODBC::AddCondition."));
            EXPECT_EQ(LastStepRead(), c.stoppedIn);
            EXPECT_FALSE(QFile::exists(OutputFolder() + "/Rurizur.PDE"));
        } else {
            EXPECT_TRUE(ran) << log_.join('\n').toStdString();
            EXPECT_EQ(OutputFile("Bins.pef"), QByteArray(c.binsFile));
            // No section was written, so no term either.
            EXPECT_TRUE(OutputFile("Terms.pef").isEmpty());
        }
        // The engine lets go of the tables before they are dropped.
        engine_.reset();
    }
}

} // namespace
