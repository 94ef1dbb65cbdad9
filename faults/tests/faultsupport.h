#pragma once

// What the fault tests share: a PostgreSQL server seen through its admin login, a database and
// login of one test on it, and the checks of what a run leaves behind.
#include "app/tests/bridgeprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <tuple>

namespace faults {

// A test server as its admin reaches it, read from the connection.env of its run folder.
class Server
{
public:
    explicit Server(const QString& runFolder);
    // The server of the ctest fixture "rurizur_db".
    static const Server& Shared();

    bool available() const { return !port_.isEmpty(); }
    QString runFolder() const { return runFolder_; }
    QString value(const char* key) const;
    QString serverLog() const { return value("RZ_TESTDB_SERVER_LOG"); }

    // psql as the admin on the database: the rows TAB-separated, one a line. A failing statement
    // fails the test.
    QString psql(const QString& database, const QString& sql) const;
    // Runs an SQL file with psql variables (name=value).
    void psqlFile(const QString& database, const QString& file, const QStringList& variables) const;

private:
    QString runFolder_;
    QString port_;
    std::map<QString, QString> values_;
};

// A database and a login of one test, made from one of the fixture scripts and removed at the end;
// the login reads every table, as the Rurizur reader does, through a data source of its own.
class PrivateDatabase
{
public:
    // `tag` makes the names readable (lower case letters); the process id makes them unique.
    PrivateDatabase(const Server& server, const QString& fixtureFile, const QString& tag);
    ~PrivateDatabase();
    PrivateDatabase(const PrivateDatabase&) = delete;
    PrivateDatabase& operator=(const PrivateDatabase&) = delete;

    QString name() const { return name_; }
    QString user() const { return name_; }
    QString password() const { return QStringLiteral("pw-") + name_; }
    QString dsn() const { return dsn_; }
    const Server& server() const { return server_; }
    QString psql(const QString& sql) const { return server_.psql(name_, sql); }

    // Gives the sandbox's program this database's data source (an odbc.ini of the sandbox's own).
    void addTo(BridgeSandbox& sandbox) const;
    // The run options of this database's login: --dsn, --user and --pwd.
    QStringList login() const;

private:
    const Server& server_;
    QString name_;
    QString dsn_;
};

// An admin session that holds an exclusive lock on a table until released: a run's query of that
// table waits, and the test knows where the run stands.
class TableLock
{
public:
    TableLock(const Server& server, const QString& database, const QString& table);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    // Waits until a session of the login waits for the lock; returns its process id (0: none came).
    int waitForBlockedSession(const QString& user, int timeoutMs = 60000) const;
    void release();

private:
    const Server& server_;
    QString database_;
    QProcess psql_;
};

// Attendance of school 101 (year 2025) in a database made from rurizur_attendance.sql: every student
// 30 school days up to today, four sections a day and two daily marks, school year around today.
void fillAttendance(const PrivateDatabase& database);
// Changes as Rurizur makes them: about a third of the codes, and a few deletions in the last days.
void changeMarks(const PrivateDatabase& database);
// The marks the host should hold after importing every update file (see hostmodel.h).
std::map<std::tuple<std::string, std::string, std::string, std::string>, std::string>
rurizurMarks(const PrivateDatabase& database);
// What the attendance cache says was sent: every mark's key with the code last sent, one a line.
QString sentMarks(const QString& cachePath);

// The fixture scripts of testdb/fixture.
QString fixtureFile(const char* name);

// relative path -> bytes of every regular file below the folder.
using Files = std::map<QString, QByteArray>;
Files filesBelow(const QString& folder);
// Without the records every run writes anew: status files, finished markers and logs.
Files withoutRunRecords(Files files);
// The same files with the same bytes; a failure names the files that differ.
void expectSameFiles(const Files& before, const Files& after);
// The names of the files that differ between two snapshots, for failure messages.
QString differences(const Files& before, const Files& after);

// Every line of a host stream is one protocol line: it starts with a protocol word.
void expectProtocolLines(const QString& stream);

// The decoded text of a log file: proprietary lines (SQL texts) are stored in Base64.
QString logText(const QByteArray& bytes);

} // namespace faults
