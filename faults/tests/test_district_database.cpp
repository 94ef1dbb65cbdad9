// A district's database as districts keep it: SCHOOLS with a row per school and year, and a school
// number the host's set-up may have mistyped. Each case is seen as the host sees it: the program's
// protocol lines, exit code and files.
#include "faultsupport.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class DistrictDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
        database_ = std::make_unique<faults::PrivateDatabase>(
            faults::Server::Shared(), faults::fixtureFile("rurizur_fixture.sql"), QStringLiteral("district"));
        database_->addTo(sandbox_);
    }

    BridgeRun run(const QStringList& arguments) const { return sandbox_.run(arguments + database_->login()); }

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
};

// The year a run without --year takes (every attendance update the host starts is such a run), for
// SCHOOLS rows whose dates lie around today. `d` is today in the server's SQL.
TEST_F(DistrictDatabase, ARunWithoutYearTakesTheYearInSessionOfItsSchool)
{
    const struct
    {
        const char* name;
        const char* rows; // (SCHOOL_CODE, SCHOOL_YEAR, start, end)
        const char* year;
    } cases[] = {
        // Two schools, two years each; another school's year in session starts before ours.
        {"today inside the later year",
         "('101', '2023-24', d - 400, d - 200), ('102', '2023-24', d - 400, d - 200),"
         "('102', '2025-26', d - 45, d + 300), ('101', '2024-25', d - 30, d + 300)",
         "2024-25"},
        // No year holds today (the summer): the year that started last, not the oldest.
        {"today between two years",
         "('101', '2023-24', d - 400, d - 100), ('101', '2024-25', d + 30, d + 300)", "2023-24"},
        {"the summer of three years",
         "('101', '2022-23', d - 700, d - 400), ('101', '2023-24', d - 335, d - 40), "
         "('101', '2024-25', d + 40, d + 300)",
         "2023-24"},
        // No year has started yet: the first by start date.
        {"one row only", "('101', '2024-25', d + 30, d + 300)", "2024-25"},
        {"no year started", "('101', '2024-25', d + 30, d + 300), ('101', '2025-26', d + 400, d + 700)",
         "2024-25"},
        // Today is the last day of one year and a later one has begun: the last day is in session.
        {"the last day of a year", "('101', '2024-25', d - 300, d), ('101', '2025-26', d - 5, d + 300)",
         "2024-25"},
        // Only another school's year holds today: the school's own year that started last.
        {"only another school in session",
         "('101', '2023-24', d - 400, d - 200), ('102', '2025-26', d - 45, d + 300)", "2023-24"},
        // A school without rows of its own takes the rule over every row.
        {"no row of the school", "('102', '2023-24', d - 400, d - 100), ('103', '2024-25', d - 30, d + 300)",
         "2024-25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        database_->psql(
            QStringLiteral("DELETE FROM SCHOOLS; INSERT INTO SCHOOLS (SCHOOL_CODE, SCHOOL_YEAR, "
                           "SCHOOL_START_DATE, SCHOOL_END_DATE) SELECT code, yr, s, e FROM "
                           "(SELECT current_date AS d) today, LATERAL (VALUES %1) AS r(code, yr, s, e);")
                .arg(QString::fromLatin1(c.rows)));
        QDir(sandbox_.outputDir()).removeRecursively();
        const BridgeRun result =
            run({QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=101"),
                 QStringLiteral("--path=") + sandbox_.outputDir()});
        ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
        EXPECT_TRUE(result.out.contains(QStringLiteral("\tYear: %1\n").arg(QString::fromLatin1(c.year))))
            << result.out.toStdString();
        if (QByteArray(c.year) == "2024-25") {
            // The year's students, exactly as a run given --year=2024-25 writes them.
            EXPECT_EQ(BridgeSandbox::readFile(sandbox_.outputDir() + QStringLiteral("/Students.pef")),
                      BridgeSandbox::readFile(QStringLiteral(
                          RZ_SOURCE_DIR "/rurizur/tests/expected/fixture_2024-25/Students.pef")));
        }
    }
}

// The host's school test asks the database when it has the connection values.
TEST_F(DistrictDatabase, TheSchoolTestLooksTheSchoolUp)
{
    const struct
    {
        const char* name;
        const char* setUp; // SQL run first, or nullptr
        const char* school;
        int exitCode;
        const char* testLine;
    } cases[] = {
        {"a school of SCHOOLS", nullptr, "102", 0, "test\tschool\tsuccess\tSchool Number Validated.\n"},
        {"a mistyped number", nullptr, "1012", 1,
         "test\tschool\tfail\tSchool 1012 was not found in the Rurizur database.\n"},
        // A school that has students but no SCHOOLS row yet is no typo.
        {"students only", "UPDATE STUDENTS SET CURRENT_SCHOOL = '777' WHERE STUDENT_ID = '100001'", "777", 0,
         "test\tschool\tsuccess\tSchool Number Validated.\n"},
        {"no SCHOOLS table, students of the school", "DROP TABLE SCHOOLS", "101", 0,
         "test\tschool\tsuccess\tSchool Number Validated.\n"},
        {"no SCHOOLS table, no student", nullptr, "999", 1,
         "test\tschool\tfail\tSchool 999 was not found in the Rurizur database.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setUp != nullptr) {
            database_->psql(QString::fromLatin1(c.setUp));
        }
        const BridgeRun result = run({QStringLiteral("test"), QStringLiteral("--group=school"),
                                      QStringLiteral("--school=") + QString::fromLatin1(c.school),
                                      QStringLiteral("--path=") + sandbox_.outputDir()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out.toStdString() << result.err.toStdString();
        EXPECT_TRUE(result.out.contains(QString::fromLatin1(c.testLine))) << result.out.toStdString();
        faults::expectProtocolLines(result.out);
    }
}

// A run for a school the database does not know succeeds (a new school may be empty) but says so.
TEST_F(DistrictDatabase, ARunForAnUnknownSchoolWarns)
{
    const BridgeRun unknown =
        run({QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=1012"),
             QStringLiteral("--year=2024-25"), QStringLiteral("--path=") + sandbox_.outputDir()});
    EXPECT_EQ(unknown.exitCode, 0) << unknown.out.toStdString() << unknown.err.toStdString();
    EXPECT_TRUE(unknown.out.contains(QStringLiteral(
        "School 1012 has no row in SCHOOLS and no student in year 2024-25: check the school number.\n")))
        << unknown.out.toStdString();
    EXPECT_TRUE(unknown.out.contains(QStringLiteral("log\tWarning")));

    // A known school of another year has no students this year, and no warning.
    const BridgeRun known =
        run({QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=101"),
             QStringLiteral("--year=1999-00"), QStringLiteral("--path=") + sandbox_.outputDir()});
    EXPECT_EQ(known.exitCode, 0);
    EXPECT_FALSE(known.out.contains(QStringLiteral("has no row in SCHOOLS"))) << known.out.toStdString();
}

} // namespace

// Set-up tables without the columns only their conditions read: the conditions are left out (and
// said so), where they stopped every run before.
TEST_F(DistrictDatabase, SetUpTablesWithoutTheirOptionalColumnsDoNotStopTheRun)
{
    database_->psql(QStringLiteral("CREATE TABLE BUS_STOPS (BUS_STOP_CODE VARCHAR(20), BUS_STOP_DESCRIPTION "
                                   "VARCHAR(80)); INSERT INTO BUS_STOPS VALUES ('S1', 'Main Street');"
                                   "GRANT SELECT ON BUS_STOPS TO %1;"
                                   "ALTER TABLE CLASS_ATTENDANCE_DETAIL DROP COLUMN SCHOOL_CODE;")
                        .arg(database_->user()));
    const BridgeRun result =
        run({QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=101"),
             QStringLiteral("--year=2024-25"), QStringLiteral("--path=") + sandbox_.outputDir()});
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(
        QStringLiteral("Bus Stop Info: BUS_STOPS has no SCHOOL_YEAR column; every year is read.\n")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("Section Inclusion: CLASS_ATTENDANCE_DETAIL has no "
                                                   "SCHOOL_CODE column; no row is left out by it.\n")));
    EXPECT_EQ(BridgeSandbox::readFile(sandbox_.outputDir() + QStringLiteral("/Students.pef")),
              BridgeSandbox::readFile(
                  QStringLiteral(RZ_SOURCE_DIR "/rurizur/tests/expected/fixture_2024-25/Students.pef")));
}

// Without STUDENT_NAME the names are composed last name first all the same, and the host is told so.
TEST_F(DistrictDatabase, NamesComposedWithoutStudentNameDeclareTheirFormat)
{
    database_->psql(QStringLiteral("ALTER TABLE STUDENTS DROP COLUMN STUDENT_NAME"));
    const BridgeRun result =
        run({QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=101"),
             QStringLiteral("--year=2024-25"), QStringLiteral("--path=") + sandbox_.outputDir()});
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    const QByteArray pde = BridgeSandbox::readFile(sandbox_.outputDir() + QStringLiteral("/Rurizur.PDE"));
    EXPECT_TRUE(pde.contains("\r\n#pragma nameformat \"L, F M\"\r\n")) << pde.toStdString();
}
