// The attendance cache (Attendance.db) damaged between runs or held by another program: the run
// stops with an error that names the file and what an administrator can do, sends nothing, and
// leaves the file as it found it; once the file is sound again no mark is missing at the host.
#include "faultsupport.h"
#include "rurizur/tests/hostmodel.h"
#include "sqlite/sqlitedatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

namespace {

class CacheFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
        database_ = std::make_unique<faults::PrivateDatabase>(
            faults::Server::Shared(), faults::fixtureFile("rurizur_attendance.sql"), QStringLiteral("cache"));
        faults::fillAttendance(*database_);
        database_->addTo(sandbox_);
        const BridgeRun first = run();
        ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
        host_.ApplyNewFiles(sandbox_.outputDir());
        sound_ = BridgeSandbox::readFile(cache());
        ASSERT_GT(sound_.size(), 4096);
        faults::changeMarks(*database_);
    }

    QString cache() const { return sandbox_.outputDir() + QStringLiteral("/Attendance/Attendance.db"); }

    BridgeRun run() const
    {
        return sandbox_.run(QStringList{QStringLiteral("run"), QStringLiteral("--att"),
                                        QStringLiteral("--school=101"),
                                        QStringLiteral("--path=") + sandbox_.outputDir()} +
                            database_->login());
    }

    QStringList updateFiles() const
    {
        return QDir(sandbox_.outputDir()).entryList({QStringLiteral("*.PDU*")}, QDir::Files | QDir::Hidden);
    }

    // A failed run: the error line names the cache and says what to do; no update file, nothing
    // else in the folder changed.
    void expectRefused(const BridgeRun& failed, const QStringList& updatesBefore, const QString& advice) const
    {
        ASSERT_FALSE(failed.crashed);
        EXPECT_EQ(failed.exitCode, 1);
        faults::expectProtocolLines(failed.out);
        bool named = false;
        for (const QString& line : failed.out.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("log\tError")) && line.contains(cache()) &&
                line.contains(advice))
                named = true;
        }
        EXPECT_TRUE(named) << "no error line names " << cache().toStdString() << " with \""
                           << advice.toStdString() << "\"\n"
                           << failed.out.toStdString();
        EXPECT_EQ(updateFiles(), updatesBefore);
        EXPECT_EQ(maskStatusTime(sandbox_.statusFile()),
                  QStringLiteral("<time>\tFailed\tFailed on extraction.\r\n"));
    }

    // With the sound file back, the next run brings the host exactly Rurizur's marks.
    void expectNothingLostOnceRepaired()
    {
        BridgeSandbox::writeFile(cache(), sound_);
        const BridgeRun repaired = run();
        EXPECT_EQ(repaired.exitCode, 0) << repaired.out.toStdString();
        host_.ApplyNewFiles(sandbox_.outputDir());
        EXPECT_EQ(hostmodel::Difference(host_.Current(), faults::rurizurMarks(*database_)), "");
    }

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
    hostmodel::HostModel host_;
    QByteArray sound_;
};

TEST_F(CacheFaults, DamagedCacheIsNeverReset)
{
    std::mt19937 random(13);
    const struct
    {
        const char* title;
        QByteArray (*damage)(const QByteArray& sound, std::mt19937& random);
    } cases[] = {
        {"filled with garbage",
         [](const QByteArray& sound, std::mt19937& random) {
             QByteArray bytes(sound.size(), '\0');
             for (char& c : bytes)
                 c = static_cast<char>(random());
             return bytes;
         }},
        {"truncated to half",
         [](const QByteArray& sound, std::mt19937&) { return sound.left(sound.size() / 2); }},
        {"truncated inside its header",
         [](const QByteArray& sound, std::mt19937&) { return sound.left(50); }},
        {"truncated to nothing", [](const QByteArray&, std::mt19937&) { return QByteArray(""); }},
        {"its first page cleared",
         [](const QByteArray& sound, std::mt19937&) { return QByteArray(4096, '\0') + sound.mid(4096); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QByteArray damaged = c.damage(sound_, random);
        BridgeSandbox::writeFile(cache(), damaged);
        const QStringList updatesBefore = updateFiles();
        expectRefused(run(), updatesBefore, QStringLiteral("SchoolConfig.xml"));
        EXPECT_EQ(BridgeSandbox::readFile(cache()), damaged);
    }
    expectNothingLostOnceRepaired();
}

TEST_F(CacheFaults, CacheLockedLongerThanTheBusyTimeOut)
{
    const QStringList updatesBefore = updateFiles();
    {
        // An administrator's tool holds the cache in a write transaction past the 30-second wait.
        sqlite::Database holder;
        holder.Open(QFile::encodeName(cache()).constData(), static_cast<const char*>(nullptr),
                    SQLITE_OPEN_READWRITE);
        holder.Execute("BEGIN EXCLUSIVE");
        expectRefused(run(), updatesBefore, QStringLiteral("locked"));
        holder.Execute("ROLLBACK");
    }
    EXPECT_EQ(BridgeSandbox::readFile(cache()), sound_);
    expectNothingLostOnceRepaired();
}

} // namespace
