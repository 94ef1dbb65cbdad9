// The attendance cache is checked before a run changes it: a cache that cannot be read, is held by
// another program, or was cut to nothing stops the run with the file named and what to do. Going on
// would either fail half-way or start the cache afresh, which sends every mark again and never
// withdraws the marks deleted in Rurizur meanwhile.
#include "foundation/xexception.h"
#include "log/logmanager.h"
#include "pde/pdewriter.h"
#include "sqlite/sqliteerror.h"
#include "task/schoolconfig.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Rolls back the probe's transaction however the probe ends.
class ProbeTransaction
{
public:
    explicit ProbeTransaction(sqlite::Database& database) : database_(database)
    {
        // IMMEDIATE takes the write lock now: a writer elsewhere shows here, after the busy time-out.
        database_.Execute("BEGIN IMMEDIATE");
    }
    ~ProbeTransaction()
    {
        if (database_.IsOpen() && sqlite3_get_autocommit(database_.Handle()) == 0) {
            sqlite3_exec(database_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    ProbeTransaction(const ProbeTransaction&) = delete;
    ProbeTransaction& operator=(const ProbeTransaction&) = delete;

private:
    sqlite::Database& database_;
};

// A busy time-out for the life of a scope; the usual one afterwards.
class BusyTimeout
{
public:
    BusyTimeout(sqlite::Database& database, int milliseconds) : database_(database)
    {
        database_.SetBusyTimeout(milliseconds);
    }
    ~BusyTimeout() { database_.SetBusyTimeout(sqlite::Database::DefaultBusyTimeoutMs); }
    BusyTimeout(const BusyTimeout&) = delete;
    BusyTimeout& operator=(const BusyTimeout&) = delete;

private:
    sqlite::Database& database_;
};

} // namespace

void PDEWriter::OpenCheckedAttendanceCache(const XString& table)
{
    XFileSpec cache(pdeFolder_);
    cache.AppendFolder("Attendance");
    cache.SetName("Attendance.db");
    const XString path = cache.Path();
    // An empty file where the cache should be (found before it is opened; SQLite would take it for a
    // new database).
    struct stat info = {};
    const bool foundEmpty = !attendanceDb_.IsOpen() && ::stat(cache.NativePath().c_str(), &info) == 0 &&
                            S_ISREG(info.st_mode) && info.st_size == 0;

    const XString untouched = ". Nothing was sent and the file was left as it is. ";
    const XString afresh = "Restore it from a backup, or start the attendance history afresh: delete it and "
                           "SchoolConfig.xml in " +
                           pdeFolder_.Path() + " (the next run then sends every mark again).";
    const bool opened = SetAttendanceDatabase(pdeFolder_);
    if (!attendanceDb_.IsOpen()) {
        LogAndThrow(LogManager::Error, "The attendance cache " + path + " could not be opened" + untouched +
                                           "Check that the folder exists and may be written.");
    }
    // The first statement on the cache failed when it was opened, after waiting out a lock where there
    // was one: the probe below then asks without waiting again, to learn why.
    const BusyTimeout timeout(attendanceDb_, opened ? sqlite::Database::DefaultBusyTimeoutMs : 0);
    bool hasTable = false;
    try {
        const ProbeTransaction probe(attendanceDb_);
        hasTable = SQLiteTableExists(attendanceDb_, table);
    } catch (const sqlite::BusyError& error) {
        LogAndThrow(LogManager::Error, "The attendance cache " + path + " is locked by another program (" +
                                           XString(error.Text()) + ")" + untouched +
                                           "Run again when that program has finished with it.");
    } catch (const XException& error) {
        LogAndThrow(LogManager::Error, "The attendance cache " + path + " cannot be read (" +
                                           XString(error.Text()) + ")" + untouched + afresh);
    }
    if (foundEmpty && !hasTable && !SchoolConfigFile::ReadUpdateDate(pdeFolder_).IsNone()) {
        LogAndThrow(LogManager::Error, "The attendance cache " + path +
                                           " is empty, although SchoolConfig.xml records marks sent before" +
                                           untouched + afresh);
    }
}
