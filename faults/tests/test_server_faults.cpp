// The database server lost in the middle of a demographic import: the bridge's session killed by
// an administrator, or the whole server stopped. The lost query gets its reconnect; the run then
// fails plainly, and the host's folder keeps the previous complete import.
#include "faultsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using faults::Files;

// The import files the host reads: the main file and the table files.
Files importFiles(const QString& folder)
{
    Files files;
    for (auto& [name, bytes] : faults::filesBelow(folder)) {
        if (name.endsWith(QLatin1String(".pef")) || name == QLatin1String("Rurizur.PDE"))
            files[name] = bytes;
    }
    return files;
}

// The file's identity: a file replaced by a new one (rename over it) gets another inode.
ino_t inodeOf(const QString& path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QStringList demographicRun(const QString& folder, const QStringList& login)
{
    return QStringList{QStringLiteral("run"), QStringLiteral("--demo"), QStringLiteral("--school=101"),
                       QStringLiteral("--year=2024-25"), QStringLiteral("--path=") + folder} +
           login;
}

// What every failed import must leave: the streams a host can read, a plain failure, and the files
// of the previous import exactly as they were (the main file not even rewritten).
void expectFailedImportKeptFiles(const BridgeSandbox& sandbox, const BridgeRun& run, const Files& before,
                                 ino_t mainFileInode)
{
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1);
    faults::expectProtocolLines(run.out);
    faults::expectProtocolLines(run.err);
    EXPECT_FALSE(run.out.contains(QLatin1String("bridge_complete"))) << run.out.toStdString();
    EXPECT_EQ(maskStatusTime(sandbox.statusFile()),
              QStringLiteral("<time>\tFailed\tFailed on extraction.\r\n"));
    const Files after = importFiles(sandbox.outputDir());
    faults::expectSameFiles(before, after);
    EXPECT_EQ(inodeOf(sandbox.outputDir() + QStringLiteral("/Rurizur.PDE")), mainFileInode);
    EXPECT_TRUE(QDir(sandbox.outputDir())
                    .entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The log file the run copied into the output folder, decoded.
QString runLog(const BridgeSandbox& sandbox)
{
    QString text;
    for (const auto& [name, bytes] : faults::filesBelow(sandbox.outputDir())) {
        if (name.endsWith(QLatin1String(".log")))
            text += faults::logText(bytes);
    }
    return text;
}

TEST(ServerFaults, SessionKilledDuringImport)
{
    const faults::Server& server = faults::Server::Shared();
    ASSERT_TRUE(server.available()) << "the test database fixture did not run";
    const faults::PrivateDatabase database(server, faults::fixtureFile("rurizur_fixture.sql"),
                                           QStringLiteral("kill"));
    BridgeSandbox sandbox;
    database.addTo(sandbox);
    const QStringList arguments = demographicRun(sandbox.outputDir(), database.login());

    const BridgeRun first = sandbox.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    const Files before = importFiles(sandbox.outputDir());
    ASSERT_EQ(before.count(QStringLiteral("ConAddress.pef")), 1u);
    const ino_t mainFile = inodeOf(sandbox.outputDir() + QStringLiteral("/Rurizur.PDE"));
    // The log of the failed run is looked at alone.
    for (const auto& [name, bytes] : faults::filesBelow(sandbox.outputDir())) {
        if (name.endsWith(QLatin1String(".log")))
            QFile::remove(sandbox.outputDir() + QLatin1Char('/') + name);
    }

    // The run stops at the third table (contact addresses) with two table files written; there an
    // administrator ends its session.
    faults::TableLock lock(server, database.name(), QStringLiteral("ADDRESSES"));
    QProcess process;
    sandbox.start(process, arguments);
    const int pid = lock.waitForBlockedSession(database.user());
    ASSERT_NE(pid, 0) << "the run never reached the contact addresses";
    EXPECT_EQ(database.psql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)).trimmed(),
              QStringLiteral("t"));
    lock.release();
    const BridgeRun run = finishedRun(process);

    expectFailedImportKeptFiles(sandbox, run, before, mainFile);
    // The lost query was followed by a reconnect, as for any lost connection, and then the run
    // stopped instead of writing an empty table.
    const QString log = runLog(sandbox);
    const qsizetype lost = log.indexOf(QLatin1String("Query 0 failed with error: 1629"));
    EXPECT_GE(lost, 0) << log.toStdString();
    EXPECT_GT(log.indexOf(QLatin1String("Connected to data source."), lost), lost);
    EXPECT_TRUE(run.out.contains(QLatin1String("Failed to run the query of table [Contact Addresses]")) ||
                run.err.contains(QLatin1String("Failed to run the query of table [Contact Addresses]")))
        << run.out.toStdString() << run.err.toStdString();
}

// A server of this test's own, stopped under a running import; the shared one serves other tests.
class PrivateServer
{
public:
    PrivateServer() : runFolder_(folder_.path() + QStringLiteral("/run"))
    {
        QDir().mkpath(runFolder_);
        EXPECT_EQ(script(QStringLiteral("start")), 0);
    }
    ~PrivateServer() { stop(); }
    int stop() { return script(QStringLiteral("stop")); }
    QString runFolder() const { return runFolder_; }

private:
    int script(const QString& command) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("RZ_TESTDB_FIXTURE_ONLY"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("bash"),
                      {QStringLiteral(RZ_SOURCE_DIR "/testdb/pg-test-server.sh"), command, runFolder_});
        process.waitForFinished(300000);
        return process.exitCode();
    }

    QTemporaryDir folder_;
    QString runFolder_;
};

TEST(ServerFaults, ServerStoppedDuringImport)
{
    PrivateServer privateServer;
    const faults::Server server(privateServer.runFolder());
    ASSERT_TRUE(server.available()) << "the private server did not start";
    BridgeSandbox sandbox;
    sandbox.setEnvironment(QStringLiteral("ODBCINI"), server.value("RZ_TESTDB_ODBCINI"));
    sandbox.setEnvironment(QStringLiteral("ODBCSYSINI"), server.value("RZ_TESTDB_ODBCSYSINI"));
    const QString user = server.value("RZ_TESTDB_USER");
    const QStringList arguments =
        demographicRun(sandbox.outputDir(), {QStringLiteral("--dsn=") + server.value("RZ_TESTDB_FIXTURE_DSN"),
                                             QStringLiteral("--user=") + user,
                                             QStringLiteral("--pwd=") + server.value("RZ_TESTDB_PASSWORD")});

    const BridgeRun first = sandbox.run(arguments);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    const Files before = importFiles(sandbox.outputDir());
    const ino_t mainFile = inodeOf(sandbox.outputDir() + QStringLiteral("/Rurizur.PDE"));

    QProcess process;
    {
        faults::TableLock lock(server, server.value("RZ_TESTDB_FIXTURE_DATABASE"),
                               QStringLiteral("ADDRESSES"));
        sandbox.start(process, arguments);
        ASSERT_NE(lock.waitForBlockedSession(user), 0) << "the run never reached the contact addresses";
        // Stops the server outright: every session ends, the lock's as well, and nothing listens.
        ASSERT_EQ(privateServer.stop(), 0);
    }
    const BridgeRun run = finishedRun(process);

    expectFailedImportKeptFiles(sandbox, run, before, mainFile);
    // The reconnect after the lost query finds no server (shutting down, or gone): that is the error
    // the host reads.
    bool reported = false;
    for (const QString& line : run.out.split(QLatin1Char('\n'))) {
        reported = reported || (line.startsWith(QLatin1String("log\tError")) &&
                                line.contains(QLatin1String("connection to server at \"")));
    }
    EXPECT_TRUE(reported) << run.out.toStdString();
}

} // namespace
