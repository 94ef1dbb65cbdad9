#include "foundation/xexception.h"
#include "log/logmanager.h"
#include "pde/attendancestatements.h"
#include "pde/pdewriter.h"
#include "pde/readwindow.h"
#include "sqlite/sqlitetransaction.h"
#include "task/schoolconfig.h"

#include <sqlite3.h>

namespace {

constexpr int Critical = LogManager::Critical;
constexpr int Error = LogManager::Error;
constexpr int Warning = LogManager::Warning;
constexpr int Informational = LogManager::Informational;
constexpr int Debug = LogManager::Debug;
constexpr int Proprietary = LogManager::Proprietary;

const char createFormat[] =
    "CREATE TABLE %s (%s VARCHAR(100), %s DATETIME, %s VARCHAR(100), %s VARCHAR(100), %s VARCHAR(100), %s "
    "VARCHAR(100), %s VARCHAR(100), %s VARCHAR(100), %s VARCHAR(100), %s VARCHAR(10), %s VARCHAR(100), %s "
    "VARCHAR(100), PRIMARY KEY (%s, %s, %s, %s))";

bool IsAttendanceTable(const XString& table)
{
    return table == PDEWriter::DailyAttendanceTable || table == PDEWriter::PeriodAttendanceTable;
}

XString Upper(const XString& text)
{
    XString copy(text);
    copy.MakeUpper();
    return copy;
}

} // namespace

XString PDEWriter::SqlQuoted(const XString& text)
{
    if (text.IndexOf('\'') == text.Length()) {
        return text;
    }
    XString quoted;
    for (std::size_t i = 0; i < text.Length(); ++i) {
        quoted += text[i];
        if (text[i] == '\'') {
            quoted += '\'';
        }
    }
    return quoted;
}

void PDEWriter::CloseAttendanceDatabase()
{
    statements_.reset();
    try {
        attendanceDb_.Close();
    } catch (const XException& exception) {
        LogMessage(Debug, "Attendance: Close: " + XString(exception.Text()));
    }
}

bool PDEWriter::SetAttendanceDatabase(const XFileSpec& folder)
{
    const QString method = QStringLiteral("SetAttendanceDatabase");
    XFileSpec base(folder);
    XFileSpec path;
    try {
        if (!base.Exists()) {
            LogMessage(Debug, "Folder does not exist" + folder.Path() + " trying: " + pdeFolder_.Path(),
                       method);
            base = pdeFolder_;
        }
        base.EnsureFolder();
        base.AppendFolder("Attendance");
        if (!base.Exists()) {
            base.Create();
        }
        path = base;
        path.SetName("Attendance.db");
        if (!attendanceDb_.IsOpen()) {
            statements_.reset();
            attendanceDb_.Open(path.NativePath().c_str(), static_cast<const char*>(nullptr),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            // Marks arrive by student, so the key index is walked in order: a few MB of pages
            // suffice (32 MB took as long and held 25 MB more), with room for keys out of order.
            attendanceDb_.Execute("PRAGMA cache_size = -8192");
        }
    } catch (const XException& exception) {
        LogMessage(Debug, "Set Database: " + XString(exception.Text()), method);
        LogMessage(Debug, "Tried to set: " + folder.Path() + " tried: " + path.Path(), method);
        return false;
    }
    return true;
}

bool PDEWriter::CreateAttendanceTable(const XString& table)
{
    if (!IsAttendanceTable(table)) {
        return true;
    }
    const char* sub = AttendanceStatements::SubKeyColumn(table);
    try {
        attendanceDb_.ExecuteFormat(createFormat, table, "stdkey", "attdate", sub, "reason", "excused",
                                    "absent", "tardy", "truant", "discipline", "header", "oldcode", "newcode",
                                    "stdkey", "attdate", sub, "header");
    } catch (const XException& exception) {
        LogMessage(Debug, "Attendance: Create Table Failed: " + table + ": " + XString(exception.Text()));
    }
    return true;
}

bool PDEWriter::CheckSQLiteUpdateDate(const XString& table)
{
    XString sql;
    sql.Format(1024, "SELECT UPDATED FROM UPDATECONFIG WHERE ELEMENT='%s'", SqlQuoted(table).c_str());
    LogMessage(Proprietary, "UpdateConfig Query: " + sql);
    try {
        sqlite::Query query(attendanceDb_, sql.c_str());
        XDateTime updated(XDate(0), XTime(0));
        while (query.Step()) {
            const char* value = query.StringColumn("UPDATED");
            updated.ParseISO(value != nullptr ? value : "");
        }
        return Now().LaterThan(updated.Add(0, 0, 0, 12));
    } catch (const XException& exception) {
        LogMessage(Debug, "Check SQLite Update Date: " + XString(exception.Text()));
        return true;
    }
}

void PDEWriter::DropAttendanceTable(const XString& table)
{
    if (!CheckSQLiteUpdateDate(table) || !IsAttendanceTable(table)) {
        return;
    }
    statements_.reset();
    try {
        attendanceDb_.ExecuteFormat("DROP TABLE %s", table);
    } catch (const XException& exception) {
        LogMessage(Error, "Failed to Drop table: " + table + ": " + XString(exception.Text()));
    }
}

bool PDEWriter::SQLiteTableExists(sqlite::Database& database, const XString& table)
{
    sqlite::Query query(database);
    query.PrepareFormat("SELECT * FROM sqlite_master WHERE type='table' AND name='%s'", SqlQuoted(table));
    return query.Step();
}

void PDEWriter::BlankNewCodeInSQLiteDB(const XString& table, XDate date)
{
    if (!IsAttendanceTable(table)) {
        return;
    }
    try {
        attendanceDb_.ExecuteFormat("UPDATE %s SET %s='' WHERE %s >= '%s'", table, "newcode", "attdate",
                                    SqlQuoted(date.FormatISO()));
    } catch (const XException& exception) {
        // Marks left unblanked would never be sent as withdrawn: the update stops here.
        LogAndThrow(Error, "Attendance::BlankNewCodeInSQLiteDB: " + XString(exception.Text()));
    }
}

void PDEWriter::StartAttTable(const XString& table, bool extendOneDay)
{
    attTableName_ = table;
    extendOneDay_ = extendOneDay;
    LogMessage(Informational, "Start Attendance Table at: " + Now().Format("dd/mm/yyyy|hh:nn:ss") + " ");
    OpenCheckedAttendanceCache(table);
    CreateAttendanceTable(table);

    XString title;
    XString file;
    if (table == DailyAttendanceTable) {
        title = "Student Daily Attendance";
        file = "StudentDailyAtt.pef";
    } else if (table == PeriodAttendanceTable) {
        title = "Student Period Attendance";
        file = "StudentPeriodAtt.pef";
    }

    updateDate_ = SchoolConfigFile::ReadUpdateDate(pdeFolder_);
    LogMessage(Debug, "StartAttTable: After: Update Date is: " + DateText(updateDate_));
    if (extendOneDay) {
        overlapInDays_ = SchoolConfigFile::ReadOverlapInDays(pdeFolder_);
        if (overlapInDays_.IsEmpty()) {
            overlapInDays_ = "14";
        }
        if (!updateDate_.IsNone() && updateDate_.Day() != 0) {
            updateDate_ = updateDate_ - overlapInDays_.ToInt();
        }
        BlankNewCodeInSQLiteDB(table, updateDate_);
        blankedFrom_ = updateDate_;
    }
    blanked_ = extendOneDay;
    LogMessage(Debug, "StartAttTable: Before StartTable: Update Date is: " + DateText(updateDate_));
    StartTable(title, file, false);
}

void PDEWriter::WarnHeader(const XString& message)
{
    if (warnUntestedHeaders_) {
        warnUntestedHeaders_ = false;
        LogMessage(Warning, message);
    }
}

std::vector<PDEWriter::MarkColumn> PDEWriter::MarkColumns() const
{
    using Role = MarkColumn::Role;
    static const std::pair<const char*, Role> roles[] = {
        {"ATTSTDREF", Role::StudentKey},
        {"ATTDATE", Role::Date},
        {"ATTPERREF", Role::PeriodKey},
        {"ATTSECREF", Role::PeriodKey},
        {"ATTTIMESLOT", Role::PeriodKey},
        {"ATTTIMEFRAMEREF", Role::TimeFrameKey},
        {"ATTATTCODEREF", Role::Code},
        {"ATTATTREASONREF", Role::Reason},
        {"ATTSTARTPERREF", Role::StartPeriod},
        {"ATTENDPERREF", Role::EndPeriod},
        {"ATTSTARTTIMESLOT", Role::StartTimeSlot},
        {"ATTENDTIMESLOT", Role::EndTimeSlot},
        {"ATTEXCUSED", Role::Excused},
        {"ATTABS", Role::Absent},
        {"ATTTARDY", Role::Tardy},
        {"ATTTRUANT", Role::Truant},
        {"ATTEXCABS", Role::ExcusedAbsent},
        {"ATTUNEXCABS", Role::UnexcusedAbsent},
        {"ATTEXCTARDY", Role::ExcusedTardy},
        {"ATTUNEXCTARDY", Role::UnexcusedTardy},
        {"ATTDISCIPLINE", Role::Discipline},
    };
    std::vector<MarkColumn> markColumns;
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        if (!columns_[index].value) {
            continue;
        }
        MarkColumn column;
        column.index = index;
        column.declared =
            currentDeclaration_ != nullptr ? currentDeclaration_->FieldNameAt(index) : XString();
        column.name = Upper(column.declared);
        for (const auto& [name, role] : roles) {
            if (column.name == name) {
                column.role = role;
                break;
            }
        }
        markColumns.push_back(std::move(column));
    }
    return markColumns;
}

void PDEWriter::CollectMark(const std::vector<MarkColumn>& markColumns, AttendanceMark& mark,
                            XString& rangeStart, XString& rangeEnd, bool& isRange, XString& rangeHeader)
{
    using Role = MarkColumn::Role;
    for (const MarkColumn& markColumn : markColumns) {
        const OutputColumn& column = columns_[markColumn.index];
        currentColumn_ = &column;
        const XString value = column.value();
        const auto excusedFrom = [&](const char* whenZero, const char* otherwise) {
            if (!value.IsEmpty()) {
                mark.excused = value == "0" ? whenZero : otherwise;
            }
        };
        const auto untested = [&] {
            if (warnUntestedHeaders_) {
                WarnHeader("SQLite Attendance: Untested header: " + markColumn.name +
                           ", please ensure this is tested");
            }
        };

        switch (markColumn.role) {
        case Role::StudentKey:
            mark.studentKey = value;
            break;
        case Role::Date:
            mark.date.Parse(settings_.dateFormat.c_str(), value.c_str());
            break;
        case Role::PeriodKey:
            mark.subKey = value;
            mark.keyHeader = markColumn.declared;
            periodKeyHeaders_.insert(markColumn.declared);
            break;
        case Role::TimeFrameKey:
            mark.subKey = value;
            mark.keyHeader = markColumn.declared;
            dailyKeyHeaders_.insert(markColumn.declared);
            break;
        case Role::Code:
            mark.code = value;
            break;
        case Role::Reason:
            mark.reason = value;
            break;
        case Role::StartPeriod:
        case Role::EndPeriod:
            (markColumn.role == Role::StartPeriod ? rangeStart : rangeEnd) = value;
            isRange = true;
            rangeHeader = "AttPerRef";
            periodKeyHeaders_.insert(rangeHeader);
            break;
        case Role::StartTimeSlot:
        case Role::EndTimeSlot:
            (markColumn.role == Role::StartTimeSlot ? rangeStart : rangeEnd) = value;
            isRange = true;
            rangeHeader = "AttTimeSlot";
            dailyKeyHeaders_.insert(rangeHeader);
            break;
        case Role::Excused:
            mark.excused = value;
            break;
        case Role::Absent:
            mark.absent = value;
            break;
        case Role::Tardy:
            mark.tardy = value;
            break;
        case Role::Truant:
            mark.truant = value;
            break;
        case Role::ExcusedAbsent:
            mark.absent = value;
            excusedFrom("N", "Y");
            untested();
            break;
        case Role::UnexcusedAbsent:
            mark.absent = value;
            excusedFrom("Y", "N");
            untested();
            break;
        case Role::ExcusedTardy:
            mark.tardy = value;
            excusedFrom("N", "Y");
            untested();
            break;
        case Role::UnexcusedTardy:
            mark.tardy = value;
            excusedFrom("Y", "N");
            untested();
            break;
        case Role::Discipline:
            mark.discipline = value;
            untested();
            break;
        case Role::Unsupported:
            if (warnUntestedHeaders_) {
                WarnHeader("SQLite Attendance: Unsupported header: " + markColumn.name + ", skipping.");
            }
            break;
        }
    }
    currentColumn_ = nullptr;
}

void PDEWriter::StoreMark(const AttendanceMark& mark, const XString& rangeStart, const XString& rangeEnd,
                          bool isRange, const XString& rangeHeader)
{
    if (!isRange) {
        if (StoreAttendanceRow(attTableName_, mark) < 0) {
            ++unstoredMarks_;
        }
        return;
    }
    if (!rangeStart.IsDigits() || !rangeEnd.IsDigits()) {
        LogMessage(Error, "SQLite Attendance: Unsupported header: " + rangeHeader +
                              ", cannot continue because Periods or Timeframes are not numeric.");
        XException::Raise(0, "SQLite Attendance: Unsupported header: %s, cannot continue.",
                          rangeHeader.c_str());
    }
    AttendanceMark single = mark;
    single.keyHeader = rangeHeader;
    const int64_t last = rangeEnd.ToInt();
    for (int64_t i = rangeStart.ToInt(); i <= last; ++i) {
        single.subKey = XString(i);
        if (StoreAttendanceRow(attTableName_, single) < 0) {
            ++unstoredMarks_;
        }
    }
}

void PDEWriter::ReadAttendanceRows(const XString& text, const RowFilter& filter)
{
    const QString method = QStringLiteral("WriteAttendanceTable");
    PutJobText("Reading " + text + "...");
    // A window can hold every mark of the year: its rows go into the cache as they arrive.
    const ReadOnceScope readOnce(*this);
    if (!OpenTable(true)) {
        // Read as a window without marks, the marks blanked at the start would go to the host as
        // withdrawn.
        LogAndThrow(Critical,
                    "Write Attendance Table: Failed to read " + text +
                        ", attendance update stopped. Query: " + BuildQuery(),
                    method);
    }
    LogMessage(Proprietary, "Write Attendance Table: Table Opened", method);
    const std::vector<MarkColumn> markColumns = MarkColumns();
    for (bool more = GetFirstRecord(); more; more = GetNextRecord()) {
        if (filter && !filter()) {
            continue;
        }
        AttendanceMark mark;
        XString rangeStart;
        XString rangeEnd;
        XString rangeHeader;
        bool isRange = false;
        CollectMark(markColumns, mark, rangeStart, rangeEnd, isRange, rangeHeader);
        StoreMark(mark, rangeStart, rangeEnd, isRange, rangeHeader);
    }
    if (ReadFailed()) {
        // The marks after the failure keep the code blanked at the start and would go to the host
        // as withdrawn.
        LogAndThrow(Critical,
                    "Write Attendance Table: Failed to read " + text +
                        ", attendance update stopped. Query: " + BuildQuery(),
                    method);
    }
}

void PDEWriter::WriteAttendanceTable(XDate schoolStart, XDate schoolEnd, const RowFilter& filter,
                                     bool lastWindow)
{
    const QString method = QStringLiteral("WriteAttendanceTable");
    XDate windowStart;
    XDate windowEnd;
    const auto logDates = [&](XDate cursor, const char* startLabel, const char* endLabel) {
        LogMessage(Debug, "Update Date is: " + DateText(cursor), method);
        LogMessage(Debug, "startUpdateDate is: " + DateText(windowStart), method);
        LogMessage(Debug, "endUpdateDate is: " + DateText(windowEnd), method);
        LogMessage(Debug, startLabel + DateText(schoolStart), method);
        LogMessage(Debug, endLabel + DateText(schoolEnd), method);
    };

    // All marks of the read or none: a failed read leaves the cache as it was before it.
    sqlite::Transaction transaction(attendanceDb_);
    logDates(updateDate_, "School Start Date is: ", "School End Date is: ");
    ReadWindows windows(updateDate_, schoolStart, schoolEnd, Today(), lastWindow);
    unstoredMarks_ = 0;
    // With nothing sent before, the read by attendance date below takes every mark: the windows
    // would only read them all a second time. Their filter still checks the change-date columns.
    const bool readsEverything = blanked_ && (blankedFrom_.IsNone() || blankedFrom_.Day() == 0);
    try {
        if (readsEverything) {
            FilterAttendance(XDate(), XDate());
        }
        for (bool last = readsEverything; !last;) {
            last = windows.Next(windowStart, windowEnd);
            logDates(windows.Cursor(), "m_schoolStartDate is: ", "m_schoolEndDate is: ");
            XString text = currentTableName_;
            if (!windows.Cursor().IsNone()) {
                text += " (" + DateText(windowStart) + " to " + DateText(windowEnd) + ")";
            }
            XDate end = windowEnd;
            if (extendOneDay_) {
                end = end + 1;
            }
            FilterAttendance(windowStart, end);
            LogMessage(Proprietary, "Write Attendance Table: Done Filtering Attendance", method);
            ReadAttendanceRows(text, filter);
        }
        if (blanked_) {
            // The windows find marks by their change dates; a mark blanked at the start but changed
            // earlier (entered in advance, or without change dates) is read again by its own date,
            // or it would go to the host as withdrawn.
            FilterAttendanceFromDay(blankedFrom_);
            XString text = currentTableName_;
            if (!blankedFrom_.IsNone() && blankedFrom_.Day() != 0) {
                text += " (from " + DateText(blankedFrom_) + ")";
            }
            ReadAttendanceRows(text, filter);
        }
        if (unstoredMarks_ != 0) {
            // A mark the cache did not take keeps the code blanked at the start, and the export would
            // send it to the host as withdrawn.
            LogAndThrow(Critical,
                        "Write Attendance Table: " + XString(static_cast<int32_t>(unstoredMarks_)) +
                            " marks of " + currentTableName_ +
                            " could not be stored in the attendance cache, attendance update stopped.",
                        method);
        }
        transaction.Commit();
    } catch (...) {
        currentColumn_ = nullptr;
        LogMessage(Informational, "Write Attendance Table: Failed with Error.  Cleaning up.", method);
        ResetAttendanceFilter();
        throw;
    }
    ResetAttendanceFilter();
}

int PDEWriter::StoreAttendanceRow(const XString& table, const AttendanceMark& mark)
{
    if (!statements_) {
        statements_ = std::make_unique<AttendanceStatements>(attendanceDb_);
    }
    // A mark with a code is added or updated by one statement; an empty code never adds a mark,
    // and sets the code last sent only of a mark never sent.
    AttendanceStatements::Kind kind =
        mark.code.IsEmpty() ? AttendanceStatements::UpdateNewCode : AttendanceStatements::Store;
    try {
        int changed = statements_->Run(table, kind, mark);
        if (mark.code.IsEmpty()) {
            kind = AttendanceStatements::UpdateOldCode;
            changed = statements_->Run(table, kind, mark);
        }
        return changed;
    } catch (const XException& exception) {
        // Store is an insert statement.
        const XString label =
            kind == AttendanceStatements::Store ? "Attendance: Insert Row: " : "Attendance: Update Row: ";
        LogMessage(Debug, label + XString(exception.Text()));
        LogMessage(Debug, label + AttendanceStatements::SqlText(table, kind, mark));
        return -1;
    }
}

int PDEWriter::InsertAttendanceRow(const XString& table, const AttendanceMark& mark)
{
    if (!statements_) {
        statements_ = std::make_unique<AttendanceStatements>(attendanceDb_);
    }
    try {
        return statements_->Run(table, AttendanceStatements::Insert, mark);
    } catch (const XException& exception) {
        LogMessage(Debug, "Attendance: Insert Row: " + XString(exception.Text()));
        LogMessage(Debug, "Attendance: Insert Row: " +
                              AttendanceStatements::SqlText(table, AttendanceStatements::Insert, mark));
        return -1;
    }
}
