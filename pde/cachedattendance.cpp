// The cached attendance export: the marks of the cache whose newest code was not sent yet go into
// the update file; they count as sent only once that file is complete.
#include "foundation/xexception.h"
#include "foundation/xtextfile.h"
#include "log/logmanager.h"
#include "pde/attendancestatements.h"
#include "pde/pdewriter.h"
#include "sqlite/sqlitequery.h"
#include "sqlite/sqlitetransaction.h"

#include <cstdlib>

namespace {

constexpr int Error = LogManager::Error;
constexpr int Informational = LogManager::Informational;
constexpr int Debug = LogManager::Debug;
constexpr int Proprietary = LogManager::Proprietary;

// The texts of one cache table's export.
struct CachedKind
{
    const char* subKey;
    const char* specialHeader;
    const char* title;
    const char* file;
    const char* exporting;
    const char* missing;
    const char* errorPrefix;
};

const CachedKind dailyKind = {"timeframe",
                              "AttTimeFrameRef",
                              "Cached Daily Attendance",
                              "StudentDailyAtt.pef",
                              "Exporting Daily Attendance from DB",
                              "Daily Attendance Table does not exist, skipping",
                              "CreateStudentDailyAttendanceFromDB Error: "};
const CachedKind periodKind = {"perkey",
                               "AttPerRef",
                               "Cached Period Attendance",
                               "StudentPeriodAtt.pef",
                               "Exporting Period Attendance from DB",
                               "Period Attendance Table does not exist, skipping",
                               "CreateStudentPeriodAttendanceFromDB Error: "};

const CachedKind& KindOf(const XString& table)
{
    return table == PDEWriter::DailyAttendanceTable ? dailyKind : periodKind;
}

// The marks of one key header whose newest code was not sent yet; the fallback header also takes
// the marks stored without a header.
XString DueMarksCondition(const XString& header, bool fallbackHeader)
{
    const XString quoted = PDEWriter::SqlQuoted(header);
    return XString("newcode IS NOT NULL AND (newcode <> oldcode OR oldcode IS NULL) AND ") +
           (fallbackHeader ? "(header = '" + quoted + "' OR header = '')" : "header = '" + quoted + "'");
}

XString Column(sqlite::Query& query, int index)
{
    const char* value = query.StringColumnAt(index);
    return value != nullptr ? XString(value) : XString();
}

} // namespace

void PDEWriter::ExportCachedAttendance(const XString& table)
{
    const CachedKind& kind = KindOf(table);
    const bool daily = table == DailyAttendanceTable;
    if (!attendanceDb_.IsOpen() || !SQLiteTableExists(attendanceDb_, table)) {
        PutJobText(XString(kind.missing));
        return;
    }
    LogMessage(Informational, kind.exporting);
    std::set<XString>& headers = daily ? dailyKeyHeaders_ : periodKeyHeaders_;
    if (!daily && headers.empty()) {
        headers.insert(XString(kind.specialHeader));
        LogMessage(Debug, "CreateStudentPeriodAttendanceFromDB: Either no data returned or No Period "
                          "Timeframe header set, assuming AttPerRef");
    }
    for (const XString& header : headers) {
        ExportCachedHeader(table, header);
    }
}

void PDEWriter::ExportCachedHeader(const XString& table, const XString& header)
{
    const CachedKind& kind = KindOf(table);
    const bool daily = table == DailyAttendanceTable;
    if (updateFile_ == nullptr) {
        XException::Raise(0, "%s: no update file is open.", kind.title);
    }
    XTextFile& file = *updateFile_;
    StartTable(kind.title, kind.file, false);
    ClearColumns();
    for (const char* name : {"AttStdRef", "AttDate", header.c_str(), "AttAttCodeRef", "AttAttReasonRef",
                             "AttExcused", "AttAbs", "AttTardy", "AttTruant", "AttDiscipline"}) {
        AddHeaderField(name);
    }
    WriteFieldNames(*currentDeclaration_, file);

    const XString due = DueMarksCondition(header, header == kind.specialHeader);
    int read = 0;
    try {
        sentMarks_.NoteCacheBeforeExport(attendanceDb_);
        sqlite::Query query(attendanceDb_);
        query.PrepareFormat("SELECT %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, rowid FROM %s WHERE %s",
                            "stdkey", "attdate", "reason", "excused", "absent", "tardy", "truant",
                            "discipline", kind.subKey, "oldcode", "newcode", table, due);
        LogMessage(Proprietary, "Attendance Query: " + XString(query.SqlText()));
        // The periods of one day follow each other: their date is formatted once.
        XString storedDate;
        XString dateText;
        bool dateRead = false;
        while (query.Step()) {
            ++read;
            XString stored = Column(query, 1);
            if (!dateRead || stored != storedDate) {
                XDate date;
                date.ParseISO(stored.c_str());
                dateText = DateText(date);
                storedDate = std::move(stored);
                dateRead = true;
            }
            const XString code = Column(query, 10);
            const XString fields[] = {Column(query, 0), dateText,         Column(query, 8), code,
                                      Column(query, 2), Column(query, 3), Column(query, 4), Column(query, 5),
                                      Column(query, 6), Column(query, 7)};
            for (const XString& field : fields) {
                WriteDataField(file, field);
            }
            file.EndLine();
            const char* rowid = query.StringColumnAt(11);
            sentMarks_.Add(daily, rowid != nullptr ? std::strtoll(rowid, nullptr, 10) : 0, code);
        }
        sentMarks_.AddExportCondition(daily, due);
    } catch (const XException& exception) {
        // A table cut short would leave the update file incomplete: the update stops, the file is
        // discarded and the marks go with the next run.
        LogMessage(Debug, kind.errorPrefix + XString(exception.Text()));
        LogAndThrow(Error, XString(kind.title) + ": attendance update stopped: " + XString(exception.Text()));
    }
    LogMessage(Debug, "Students: Total:" + XString(static_cast<int32_t>(read)));
    LogMessage(Debug, "Students: Total After Filter:" + XString(static_cast<int32_t>(read)));
    LogMessage(Debug, "Attendance Query: Wrote" + XString(static_cast<int32_t>(read)) + " records.");

    WriteDeclarationEnd(file);
    updateDateTime_ = Now();
    updateDate_ = Today();
    ClearColumns();
    FinishTable();
}

void PDEWriter::FlagSentMarks()
{
    if (sentMarks_.Empty()) {
        sentMarks_.Clear();
        return;
    }
    try {
        // All marks of the file or none; a mark left unflagged is only sent once more.
        sqlite::Transaction transaction(attendanceDb_);
        if (!FlagUnchangedMarksAtOnce()) {
            FlagMarksOneByOne();
        }
        transaction.Commit();
        LogMessage(Debug, "Attendance: " + XString(static_cast<int32_t>(sentMarks_.Size())) +
                              " marks flagged as sent.");
    } catch (const XException& exception) {
        LogMessage(Error, "Attendance: the marks of the update file could not be flagged as sent, they are "
                          "sent again with the next update: " +
                              XString(exception.Text()));
    }
    sentMarks_.Clear();
}

bool PDEWriter::FlagUnchangedMarksAtOnce()
{
    // Read inside the flagging transaction: what it reads now stays so until the transaction ends.
    const std::optional<sqlite::ChangeStamp>& before = sentMarks_.CacheBeforeExport();
    if (!before || attendanceDb_.TakeChangeStamp() != *before) {
        LogMessage(Debug, "Attendance: the cache changed after the update file was written, its marks are "
                          "flagged one by one.");
        return false;
    }
    // The cache is as the export queries read it, so their conditions select the marks written,
    // each with the code written as its newest.
    sqlite::Savepoint savepoint(attendanceDb_, "flag_written_marks");
    for (const bool daily : {true, false}) {
        XString written;
        for (const XString& condition : sentMarks_.ExportConditions(daily)) {
            written += (written.IsEmpty() ? "(" : " OR (") + condition + ")";
        }
        std::size_t flagged = 0;
        if (!written.IsEmpty()) {
            flagged = static_cast<std::size_t>(
                attendanceDb_.ExecuteFormat("UPDATE %s SET oldcode=newcode WHERE %s",
                                            daily ? DailyAttendanceTable : PeriodAttendanceTable, written));
        }
        // Every mark written once and no other, or the savepoint undoes this.
        if (flagged != sentMarks_.Count(daily)) {
            LogMessage(Debug, "Attendance: " + XString(static_cast<int32_t>(flagged)) + " marks of " +
                                  XString(static_cast<int32_t>(sentMarks_.Count(daily))) +
                                  " written would have been flagged at once, they are flagged one by one.");
            return false;
        }
    }
    savepoint.Release();
    return true;
}

void PDEWriter::FlagMarksOneByOne()
{
    for (const bool daily : {true, false}) {
        sqlite::Query update(attendanceDb_);
        update.PrepareFormat("UPDATE %s SET oldcode=?1 WHERE rowid=?2 AND newcode=?1",
                             daily ? DailyAttendanceTable : PeriodAttendanceTable);
        sentMarks_.ForEach(daily, [&](int64_t rowid, const XString& code) {
            update.BindTextInPlace(1, code.View());
            update.BindInt(2, rowid);
            update.Execute();
        });
    }
}
