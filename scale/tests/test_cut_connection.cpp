// The network between the bridge and the database drops the connection in the middle of a read
// (testdb/tcpproxy.py cuts it after a set number of bytes from the server): in the demographic import
// and in an attendance read window. The run fails with a clear error, the previous files stay whole,
// no mark is flagged as sent, and the next run over a sound network brings the host up to date.
#include "districtsupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The proxy between the bridge and the test server, cutting each connection after `bytes` bytes
// from the server. It ends with this test program at the latest (its standard input closes).
class CuttingProxy
{
public:
    CuttingProxy(const faults::Server& server, long bytes)
    {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral(RZ_SOURCE_DIR "/testdb/tcpproxy.py"), QStringLiteral("--target"),
                        server.value("RZ_TESTDB_HOST") + QLatin1Char(':') + server.value("RZ_TESTDB_PORT"),
                        QStringLiteral("--cut-after-bytes"), QString::number(bytes),
                        QStringLiteral("--max-seconds"), QStringLiteral("600")});
        while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {
        }
        port_ = QString::fromLatin1(process_.readLine().trimmed());
        EXPECT_FALSE(port_.isEmpty()) << process_.readAllStandardError().toStdString();
    }
    ~CuttingProxy()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished();
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    QString port() const { return port_; }
    // How many connections the proxy cut so far.
    int cuts()
    {
        process_.setReadChannel(QProcess::StandardError);
        while (process_.waitForReadyRead(500))
            stderr_ += QString::fromUtf8(process_.readAllStandardError());
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
        return static_cast<int>(stderr_.count(QLatin1String("tcpproxy: cut a connection")));
    }

private:
    QProcess process_;
    QString port_;
    QString stderr_;
};

class CutConnection : public ::testing::Test
{
protected:
    void open(const char* fixture, const char* tag)
    {
        ASSERT_TRUE(faults::Server::Shared().available()) << "the test database fixture did not run";
        database_ = std::make_unique<faults::PrivateDatabase>(
            faults::Server::Shared(), faults::fixtureFile(fixture), QLatin1String(tag));
    }

    // The data source of the database reached on `port`. Through a server-side cursor in small
    // blocks a read spans many round trips; without, the driver reads a whole result at once.
    void useDataSourceOn(const QString& port, bool cursor)
    {
        const QString path = sandbox_.root() + QStringLiteral("/odbc-") + port + QStringLiteral(".ini");
        BridgeSandbox::writeFile(
            path, QStringLiteral("[%1]\nDriver = PostgreSQL Unicode\nServername = %2\nPort = %3\n"
                                 "Database = %4\nSSLmode = disable\nBoolsAsChar = 0\n"
                                 "UseDeclareFetch = %5\nFetch = 100\n")
                      .arg(database_->dsn(), database_->server().value("RZ_TESTDB_HOST"), port,
                           database_->name(), cursor ? QStringLiteral("1") : QStringLiteral("0"))
                      .toUtf8());
        // The last setting of a name wins.
        sandbox_.setEnvironment(QStringLiteral("ODBCINI"), path);
        sandbox_.setEnvironment(QStringLiteral("ODBCSYSINI"), database_->server().runFolder());
    }
    void useServerDirectly() { useDataSourceOn(database_->server().value("RZ_TESTDB_PORT"), true); }

    BridgeRun run(const QStringList& options) const
    {
        return sandbox_.run(QStringList{QStringLiteral("run"), QStringLiteral("--school=101"),
                                        QStringLiteral("--path=") + sandbox_.outputDir()} +
                            options + database_->login());
    }

    // The run through the cutting proxy: it fails plainly, having reached `reached` (a line of what
    // the host saw), and leaves the folder's files as they were.
    void expectCutRunFailed(const BridgeRun& failed, const char* reached, const faults::Files& before) const
    {
        ASSERT_FALSE(failed.crashed) << "the run did not end within its time";
        EXPECT_EQ(failed.exitCode, 1);
        faults::expectProtocolLines(failed.out);
        faults::expectProtocolLines(failed.err);
        EXPECT_FALSE(failed.out.contains(QLatin1String("bridge_complete")));
        EXPECT_TRUE(failed.out.contains(QLatin1String(reached))) << "the cut came before: " << reached << "\n"
                                                                 << failed.out.toStdString();
        // One error line, and before it the warning that says why.
        int errors = 0;
        bool lost = false;
        for (const QString& line : failed.out.split(QLatin1Char('\n'))) {
            errors += line.startsWith(QLatin1String("log\tError")) ? 1 : 0;
            lost = lost ||
                   (line.startsWith(QLatin1String("log\tWarning")) &&
                    line.contains(QLatin1String("The connection to the database was lost: Error number: ")));
        }
        EXPECT_EQ(errors, 1) << failed.out.toStdString();
        EXPECT_TRUE(lost) << failed.out.toStdString();
        EXPECT_EQ(maskStatusTime(sandbox_.statusFile()),
                  QStringLiteral("<time>\tFailed\tFailed on extraction.\r\n"));
        faults::expectSameFiles(before, folderFiles());
    }

    // The files of the output folder a run must leave as they were when it fails: all but the run's
    // records and the cache (whose marks the tests compare as sent or not).
    faults::Files folderFiles() const
    {
        faults::Files files = faults::withoutRunRecords(faults::filesBelow(sandbox_.outputDir()));
        files.erase(QStringLiteral("Attendance/Attendance.db"));
        return files;
    }

    std::unique_ptr<faults::PrivateDatabase> database_;
    BridgeSandbox sandbox_;
};

TEST_F(CutConnection, InTheDemographicImport)
{
    open("rurizur_fixture.sql", "cutdemo");
    const QStringList demographic{QStringLiteral("--demo"), QStringLiteral("--year=2024-25")};
    useServerDirectly();
    const BridgeRun first = run(demographic);
    ASSERT_EQ(first.exitCode, 0) << district::describe(first).toStdString();
    const faults::Files sound = district::hostFiles(sandbox_.outputDir());
    const faults::Files before = folderFiles();

    {
        // The kind probe takes about 2,500 bytes, the import several times the cut (less than
        // before, since the driver no longer reads the catalogue to describe columns): the cut
        // comes among the table exports, after StartImport, which the check below asks for.
        CuttingProxy proxy(database_->server(), 30000);
        useDataSourceOn(proxy.port(), true);
        expectCutRunFailed(run(demographic), "PDEWriter::StartImport", before);
        EXPECT_EQ(proxy.cuts(), 1);
    }
    useServerDirectly();
    const BridgeRun next = run(demographic);
    ASSERT_EQ(next.exitCode, 0) << district::describe(next).toStdString();
    faults::expectSameFiles(sound, district::hostFiles(sandbox_.outputDir()));
}

TEST_F(CutConnection, InAnAttendanceWindow)
{
    open("rurizur_attendance.sql", "cutatt");
    faults::fillAttendance(*database_);
    const QStringList update{QStringLiteral("--att")};
    useServerDirectly();
    hostmodel::HostModel host;
    ASSERT_EQ(run(update).exitCode, 0);
    host.ApplyNewFiles(sandbox_.outputDir());
    faults::changeMarks(*database_);
    const QString cache = sandbox_.outputDir() + QStringLiteral("/Attendance/Attendance.db");
    const QString sent = faults::sentMarks(cache);
    const faults::Files before = folderFiles();

    {
        // The probes take under 5,000 bytes each, the update's reads about 200,000: the cut comes
        // in the middle of the class attendance windows. The driver reads each window's result
        // whole here: psqlODBC 13.02 itself crashes when a connection is lost in the first fetch
        // of a server-side cursor (a plain pyodbc program crashes the same way).
        CuttingProxy proxy(database_->server(), 40000);
        useDataSourceOn(proxy.port(), false);
        const BridgeRun failed = run(update);
        expectCutRunFailed(failed, "Reading Student Period Attendance (", before);
        EXPECT_EQ(proxy.cuts(), 1);
        EXPECT_EQ(faults::sentMarks(cache), sent);
    }
    useServerDirectly();
    const BridgeRun next = run(update);
    ASSERT_EQ(next.exitCode, 0) << district::describe(next).toStdString();
    host.ApplyNewFiles(sandbox_.outputDir());
    EXPECT_EQ(hostmodel::Difference(host.Current(), faults::rurizurMarks(*database_)), "");
}

} // namespace
