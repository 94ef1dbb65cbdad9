// Two runs for the same school and folder at once (a double-click on the host's button, or a
// scheduled run that finds the last one still busy): one run owns the folder, the other stops at
// once without touching it, and the host ends up with exactly Rurizur's marks.
#include "faultsupport.h"
#include "rurizur/tests/hostmodel.h"
#include "sqlite/sqlitedatabase.h"
#include "sqlite/sqlitequery.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

const QString kBusy = QStringLiteral("Another run is using the folder ");

class ConcurrentRuns : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
        database_ = std::make_unique<faults::PrivateDatabase>(
            faults::Server::Shared(), faults::fixtureFile("rurizur_attendance.sql"), QStringLiteral("twice"));
        faults::fillAttendance(*database_);
        database_->addTo(sandbox_);
    }

    QStringList arguments() const
    {
        return QStringList{QStringLiteral("run"), QStringLiteral("--att"), QStringLiteral("--school=101"),
                           QStringLiteral("--path=") + sandbox_.outputDir()} +
               database_->login();
    }

    // The host imports what is new; an update file it imported before must be there unchanged.
    void hostImports()
    {
        host_.ApplyNewFiles(sandbox_.outputDir());
        for (const QString& name : QDir(sandbox_.outputDir()).entryList({QStringLiteral("Update *.PDU")})) {
            const QByteArray bytes = BridgeSandbox::readFile(sandbox_.outputDir() + QLatin1Char('/') + name);
            const auto [seen, added] = imported_.emplace(name, bytes);
            EXPECT_TRUE(added || seen->second == bytes) << "update file rewritten: " << name.toStdString();
        }
        for (const auto& [name, bytes] : imported_)
            EXPECT_TRUE(QFile::exists(sandbox_.outputDir() + QLatin1Char('/') + name))
                << "lost: " << name.toStdString();
    }

    void expectCacheSound() const
    {
        sqlite::Database cache;
        cache.Open(
            QFile::encodeName(sandbox_.outputDir() + QStringLiteral("/Attendance/Attendance.db")).constData(),
            static_cast<const char*>(nullptr), SQLITE_OPEN_READONLY);
        sqlite::Query check(cache, "PRAGMA integrity_check");
        ASSERT_TRUE(check.Step());
        EXPECT_STREQ(check.StringColumnAt(0), "ok");
    }

    // Either run may be the one that owns the folder; the other stops without touching it.
    static void expectOneRanOneStopped(const BridgeRun& a, const BridgeRun& b)
    {
        for (const BridgeRun* run : {&a, &b}) {
            ASSERT_FALSE(run->crashed);
            faults::expectProtocolLines(run->out);
            faults::expectProtocolLines(run->err);
        }
        const bool aStopped = a.exitCode != 0;
        const bool bStopped = b.exitCode != 0;
        EXPECT_FALSE(aStopped && bStopped) << a.out.toStdString() << b.out.toStdString();
        for (const BridgeRun* run : {&a, &b}) {
            if (run->exitCode != 0) {
                EXPECT_TRUE(run->err.contains(kBusy)) << run->out.toStdString() << run->err.toStdString();
            }
        }
    }

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
    hostmodel::HostModel host_;
    std::map<QString, QByteArray> imported_;
};

// The second run comes while the first is surely in the middle of its work.
TEST_F(ConcurrentRuns, SecondRunStopsWithoutTouchingTheFolder)
{
    ASSERT_EQ(sandbox_.run(arguments()).exitCode, 0);
    hostImports();
    faults::changeMarks(*database_);
    const faults::Files before = faults::withoutRunRecords(faults::filesBelow(sandbox_.outputDir()));

    QProcess first;
    BridgeRun second;
    {
        // The first run waits for the school year, before it changed anything.
        faults::TableLock lock(database_->server(), database_->name(), QStringLiteral("SCHOOLS"));
        sandbox_.start(first, arguments());
        ASSERT_NE(lock.waitForBlockedSession(database_->user()), 0);
        second = sandbox_.run(arguments());
        // Nothing of the folder changed under the first run, which has only written its marker.
        const faults::Files during = faults::withoutRunRecords(faults::filesBelow(sandbox_.outputDir()));
        faults::expectSameFiles(before, during);
    }
    const BridgeRun firstRun = finishedRun(first);
    EXPECT_EQ(firstRun.exitCode, 0) << firstRun.out.toStdString();
    ASSERT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.startsWith(QStringLiteral("error\tfile\t") + kBusy + sandbox_.outputDir()))
        << second.err.toStdString();
    faults::expectProtocolLines(second.out);
    faults::expectProtocolLines(second.err);
    // The refused run wrote no status of its own: the host reads the first run's result.
    EXPECT_EQ(maskStatusTime(sandbox_.statusFile()), QStringLiteral("<time>\tSucceeded\tSucceeded\r\n"));
    hostImports();
    expectCacheSound();
    EXPECT_EQ(hostmodel::Difference(host_.Current(), faults::rurizurMarks(*database_)), "");
}

// Runs started together, as the host starts them: whatever the order, no mark is lost.
TEST_F(ConcurrentRuns, RunsStartedTogetherLoseNoMark)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (round > 0)
            faults::changeMarks(*database_);
        QProcess a;
        QProcess b;
        sandbox_.start(a, arguments());
        sandbox_.start(b, arguments());
        const BridgeRun runA = finishedRun(a);
        const BridgeRun runB = finishedRun(b);
        expectOneRanOneStopped(runA, runB);
        hostImports();
        expectCacheSound();
        EXPECT_EQ(hostmodel::Difference(host_.Current(), faults::rurizurMarks(*database_)), "");
        EXPECT_TRUE(QDir(sandbox_.outputDir())
                        .entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}

} // namespace
