// The bridge killed at any moment of an attendance run, then run again: the host never sees a
// partial update file, and after the next complete run it holds exactly Rurizur's marks. The
// program runs on today's date, so the database's school year is moved around today.
#include "rurizur/tests/hostmodel.h"
#include "testdb/testdbenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

std::string Database()
{
    return testdb::TestDbEnv::Get().Value("RZ_TESTDB_ATTENDANCE_KILL_DATABASE");
}

std::string Psql(const std::string& sql)
{
    return hostmodel::AdminPsql(Database(), sql);
}

class AttendanceKillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testdb::TestDbEnv::Get().Available()) << "the test database fixture did not run";
        ASSERT_TRUE(dir_.isValid());
        // Four students, 80 school days up to today, eight sections a day and two daily marks.
        Psql("UPDATE SCHOOLS SET SCHOOL_START_DATE = current_date - 120, SCHOOL_END_DATE = current_date + 60;"
             "TRUNCATE CLASS_ATTENDANCE_DETAIL; TRUNCATE ATTENDANCE_DAILIES2;"
             "INSERT INTO CLASS_ATTENDANCE_DETAIL (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, COURSE_CODE, COURSE_SECTION, ABSENCE, LAST_UPDATED, CREATED_ON) "
             "SELECT '101', 2025, s.STUDENT_ID, current_date - d, 'A', 'C' || c, '1', 1, "
             "current_date - d, current_date - d FROM STUDENTS s, generate_series(0, 79) d, "
             "generate_series(1, 8) c;"
             "INSERT INTO ATTENDANCE_DAILIES2 (SCHOOL_CODE, SCHOOL_YEAR, STUDENT_ID, ATTENDANCE_DATE, "
             "ATTENDANCE_CODE, ATTENDANCE_AM_PM, DAY_ABSENT, LAST_UPDATED, CREATED_ON) "
             "SELECT '101', 2025, s.STUDENT_ID, current_date - d, 'A', t, 1, current_date - d, "
             "current_date - d FROM STUDENTS s, generate_series(0, 79) d, unnest(ARRAY['AM', 'PM']) t;");
    }

    // Changes as Rurizur makes them: a third of the codes, and deletions inside the overlap.
    static void ChangeMarks()
    {
        for (const char* table : {"CLASS_ATTENDANCE_DETAIL", "ATTENDANCE_DAILIES2"}) {
            const std::string name = table;
            Psql("UPDATE " + name +
                 " SET ATTENDANCE_CODE = CASE ATTENDANCE_CODE WHEN 'A' THEN 'T' ELSE 'A' END, "
                 "LAST_UPDATED = now() WHERE random() < 0.3;"
                 "DELETE FROM " +
                 name + " WHERE ATTENDANCE_DATE >= current_date - 10 AND random() < 0.05");
        }
    }

    static hostmodel::Marks Expected() { return hostmodel::RurizurMarks(Database(), "101", "2025"); }

    // The bridge, school 101, attendance only. With a file-size limit (in blocks of the shell's
    // ulimit) it runs under /bin/sh.
    void Start(QProcess& process, const QString& out, int fileLimit = 0) const
    {
        const testdb::TestDbEnv& env = testdb::TestDbEnv::Get();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir_.path() + "/home");
        environment.remove("RZ_PASSWORD_ALPHABET");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir_.path());
        const QStringList arguments = {"run",
                                       "--att",
                                       "--school=101",
                                       "--log=off",
                                       "--path=" + out,
                                       "--dsn=" +
                                           QString::fromStdString(env.Value("RZ_TESTDB_ATTENDANCE_KILL_DSN")),
                                       "--user=" + QString::fromStdString(env.User()),
                                       "--pwd=" + QString::fromStdString(env.Password())};
        if (fileLimit == 0) {
            process.start(QStringLiteral(RZ_BRIDGE_EXE), arguments);
        } else {
            process.start("/bin/sh",
                          QStringList{"-c",
                                      "ulimit -f " + QString::number(fileLimit) + "; exec \"$0\" \"$@\"",
                                      QStringLiteral(RZ_BRIDGE_EXE)} +
                              arguments);
        }
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    // A complete run; returns its duration in milliseconds.
    qint64 RunToEnd(const QString& out) const
    {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        Start(process, out);
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return timer.elapsed();
    }

    // The host imports each new update file; the model checks that every file it finds is complete.
    void HostImports(const QString& out)
    {
        host_.ApplyNewFiles(out);
        EXPECT_TRUE(QDir(out).entryList({"*.PDU"}, QDir::Files | QDir::Hidden).size() ==
                    QDir(out).entryList({"Update *.PDU"}, QDir::Files).size());
    }

    QTemporaryDir dir_;
    hostmodel::HostModel host_;
};

// One test: the database is shared by every step.
TEST_F(AttendanceKillTest, AKilledOrStoppedRunLosesNoMark)
{
    const QString out = dir_.path() + "/out";
    // A first run stopped by a file-size limit far below the size of its update file.
    {
        QProcess process;
        Start(process, out, 16);
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_FALSE(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0);
    }
    HostImports(out);
    EXPECT_TRUE(host_.Current().empty());
    // The first complete run; a second one with changes tells how long a run takes.
    RunToEnd(out);
    HostImports(out);
    ASSERT_EQ(hostmodel::Difference(host_.Current(), Expected()), "");
    ChangeMarks();
    const qint64 duration = RunToEnd(out);
    HostImports(out);
    ASSERT_EQ(hostmodel::Difference(host_.Current(), Expected()), "");

    std::mt19937 random(20261213);
    std::uniform_int_distribution<qint64> moment(0, duration + duration / 5);
    for (int trial = 0; trial < 20; ++trial) {
        const qint64 killAfter = moment(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", kill after " + std::to_string(killAfter) +
                     " ms of " + std::to_string(duration));
        ChangeMarks();
        {
            QProcess process;
            // Every fifth run meets a file-size limit (it dies wherever a file outgrows 32 KiB)
            // instead of a kill.
            const bool limited = trial % 5 == 4;
            Start(process, out, limited ? 64 : 0);
            if (!process.waitForFinished(limited ? 120000 : static_cast<int>(killAfter))) {
                process.kill();
                process.waitForFinished(30000);
            }
        }
        HostImports(out);
        RunToEnd(out);
        HostImports(out);
        EXPECT_EQ(hostmodel::Difference(host_.Current(), Expected()), "");
        const QStringList unfinished = QDir(out).entryList({".*.tmp"}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(unfinished.isEmpty()) << unfinished.join(", ").toStdString();
    }
}

} // namespace
