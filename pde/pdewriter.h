#pragma once

#include "foundation/xdatetime.h"
#include "foundation/xfilespec.h"
#include "foundation/xstring.h"
#include "pde/attendancemark.h"
#include "pde/outputcolumn.h"
#include "pde/pdesettings.h"
#include "pde/sentmarks.h"
#include "pde/sisexpcustomfield.h"
#include "pde/sisexpheader.h"
#include "sqlite/sqlitedatabase.h"
#include "task/bridgetaskbase.h"

#include <memory>
#include <set>
#include <vector>

class DataAccessField;
class XFile;
class XTextFile;
class AttendanceStatements;

// The import file writer: the main PDE file with its table data files, the PDU update files, the
// run's bracket in the import folder (SchoolConfig.xml and the configuration check) and the
// attendance cache. The database is reached through the abstract operations below, which the data
// access layer provides.
class PDEWriter : public BridgeTaskBase
{
    Q_OBJECT

public:
    static constexpr const char* DailyAttendanceTable = "DAILY_ATT";
    static constexpr const char* PeriodAttendanceTable = "PERIOD_ATT";

    explicit PDEWriter(QObject* parent = nullptr);
    ~PDEWriter() override;

    PDESettings& Settings() noexcept { return settings_; }
    const PDESettings& Settings() const noexcept { return settings_; }

    // --- Run bracket ---------------------------------------------------------------------------

    // Start of the run, before the database is used: compares the stored configuration and, when it
    // changed, removes everything an update builds on.
    virtual void StartPDEWriter();
    // End of the run: SchoolConfig.xml, then "Export complete." and "bridge_complete".
    virtual void ExportComplete();
    // Start of a full export.
    virtual void StartImport();
    // End of a full export: writes the main PDE file. Returns 0.
    virtual int FinishImport();
    // Called between the full and the update export; does nothing here.
    virtual void ImportHook() {}
    // Start of an update export on a file the caller keeps alive until FinishUpdateFile. The file
    // is written under a temporary name and appears under its final name when closed.
    virtual void StartUpdateFile(XTextFile& file);
    // Writes the timing block, closes the file under its final name and only then flags the marks
    // written into it as sent.
    virtual void FinishUpdateFile();
    // Ends an update export that failed: the file is discarded and no mark is flagged as sent.
    void AbandonUpdateFile() noexcept;

    // --- Database operations, provided by the data access layer ---------------------------------

    // Restricts the current query to attendance changed from `from` to `to`, both inclusive.
    virtual void FilterAttendance(XDate from, XDate to) = 0;
    virtual void ResetAttendanceFilter() = 0;
    // Restricts the current query to marks dated on or after the day (every mark for none), whatever
    // their change dates.
    virtual void FilterAttendanceFromDay(XDate day) = 0;
    // Runs the current query; false when it could not be run.
    virtual bool OpenTable(bool run) = 0;
    virtual bool GetFirstRecord() = 0;
    virtual bool GetNextRecord() = 0;
    // Queries opened while set are read once, forward only: a block of rows is held at a time,
    // and their rows are not counted. Such a reader asks ReadFailed after the last row.
    virtual void SetReadOnce(bool /*once*/) {}
    // Whether the rows of the current query ended on a failed read instead of at their end.
    virtual bool ReadFailed() const { return false; }
    virtual void ClearQuery() = 0;
    // The SQL text of the current query.
    virtual XString BuildQuery() = 0;
    // The ODBC data source in use.
    virtual const XString& GetDataSource() const = 0;

    // Values of the current row; a null field gives the empty or zero value.
    virtual XString GetText(const DataAccessField* field) = 0;
    virtual XString GetString(const DataAccessField* field) = 0;
    virtual int GetInt(const DataAccessField* field) = 0;
    virtual float GetFloat(const DataAccessField* field) = 0;
    virtual double GetDouble(const DataAccessField* field) = 0;
    virtual bool GetBool(const DataAccessField* field) = 0;
    virtual XDate GetDate(const DataAccessField* field) = 0;
    virtual XDateTime GetDateTime(const DataAccessField* field) = 0;
    virtual XTime GetTime(const DataAccessField* field) = 0;

    // Whether an attendance table of the cache may be dropped: true unless the shared cache's
    // UPDATECONFIG says the table was updated within the last 12 hours.
    virtual bool CheckSQLiteUpdateDate(const XString& table);

    // --- Tables ----------------------------------------------------------------------------------

    // Starts a table declaration (announced as "Reading <name>...").
    void StartTable(const XString& name, const XString& fileName, bool safeInclude);
    void FinishTable();
    void AddColumn(DataAccessField* field, const XString& name, ValueFunction value, int32_t command);
    // Adds the field name to the current declaration and, with a custom key, registers a custom field.
    void AddHeaderField(const XString& fieldName, const XString& customKey = XString(),
                        const XString& title = XString(), const XString& directive = XString(),
                        const XString& format = XString());
    // Runs the current query and writes one line per row the filter accepts: into the table's data
    // file in a full export, into the update file in an update export. Returns the rows written.
    int WriteTable(const RowFilter& filter = RowFilter(), const XString& leadingText = XString());
    void ClearColumns();

    const std::vector<OutputColumn>& Columns() const noexcept { return columns_; }
    // The column being written, null outside WriteTable.
    const OutputColumn* CurrentColumn() const noexcept { return currentColumn_; }
    DataAccessField* CurrentField() const noexcept
    {
        return currentColumn_ ? currentColumn_->field : nullptr;
    }
    SISExpHeader* CurrentDeclaration() const noexcept { return currentDeclaration_; }
    const XString& CurrentTableName() const noexcept { return currentTableName_; }
    const std::vector<std::unique_ptr<SISExpHeader>>& Declarations() const noexcept { return declarations_; }
    void ClearDeclarations();

    // Called for columns with the row-hook command; does nothing here.
    virtual void RowHook(DataAccessField* field);

    bool IsUpdateMode() const noexcept { return updateMode_; }
    XTextFile* UpdateFile() const noexcept { return updateFile_; }

    // --- File text -------------------------------------------------------------------------------

    void WriteFileHeader(XFile& file);
    void WritePragmas(XFile& file);
    void WriteUpdatePragma(XFile& file);
    void WriteTimingBlock(XFile& file);
    void WriteFieldNames(const SISExpHeader& declaration, XFile& file);
    void WriteDeclaration(const SISExpHeader& declaration, XFile& file);
    void WriteDeclarationEnd(XFile& file);
    // The main PDE file, appShortName_ + ".PDE", in the import folder.
    void WriteMainPDEFile();

    SISExpCustomFieldList& CustomFields() noexcept { return customFields_; }
    const SISExpCustomFieldList& CustomFields() const noexcept { return customFields_; }

    // --- Configuration ---------------------------------------------------------------------------

    // Removes what an update run builds on: update files, SchoolConfig.xml, the attendance folders
    // and the attendance cache.
    void DeleteUpdateFiles(const XFileSpec& folder);
    // Compares the stored settings of SchoolConfig.xml with the current ones.
    bool ConfigurationChanged();
    void WriteSchoolConfig();

    XDateTime StartTime() const noexcept { return startTime_; }

    void SetSISName(const XString& name) { sisName_ = name; }
    void SetDistrict(const XString& district) { district_ = district; }
    void SetMasterFile(const XFileSpec& spec) { masterFile_ = spec; }
    void SetMasterFolder(const XFileSpec& spec) { masterFolder_ = spec; }
    void SetSecurityFile(const XFileSpec& spec) { securityFile_ = spec; }
    const XFileSpec& GlobalFolder() const noexcept { return globalFolder_; }
    void SetGlobalFolder(const XFileSpec& spec) { globalFolder_ = spec; }
    const XString& OverlapInDays() const noexcept { return overlapInDays_; }

    // --- Attendance cache ------------------------------------------------------------------------

    // Opens Attendance/Attendance.db under the folder (the import folder when it does not exist).
    bool SetAttendanceDatabase(const XFileSpec& folder);
    // Opens the import folder's cache and checks, before anything changes it, that it can be read and
    // written and still holds the marks sent before; otherwise stops the run, naming the file.
    void OpenCheckedAttendanceCache(const XString& table);
    bool CreateAttendanceTable(const XString& table);
    void DropAttendanceTable(const XString& table);
    static bool SQLiteTableExists(sqlite::Database& database, const XString& table);
    // Blanks the newest code of every cached mark on or after the date.
    void BlankNewCodeInSQLiteDB(const XString& table, XDate date);
    // Starts reading the SIS attendance into a cache table.
    void StartAttTable(const XString& table, bool extendOneDay);
    // Reads the SIS attendance of the read windows into the cache table started last.
    void WriteAttendanceTable(XDate schoolStart, XDate schoolEnd, const RowFilter& filter, bool lastWindow);
    // Stores one mark: updates the cached row, or inserts it when it is new and has a code. Returns
    // the rows changed, -1 on error.
    int StoreAttendanceRow(const XString& table, const AttendanceMark& mark);
    // Writes the marks of a cache table that are due into the update file, one table per key
    // header; they are flagged as sent by FinishUpdateFile.
    void ExportCachedAttendance(const XString& table);
    // Marks written into the open update file, not yet flagged as sent.
    std::size_t PendingSentMarks() const noexcept { return sentMarks_.Size(); }
    int InsertAttendanceRow(const XString& table, const AttendanceMark& mark);

    sqlite::Database& AttendanceDatabase() noexcept { return attendanceDb_; }
    // Closes the cache (the prepared statements first).
    void CloseAttendanceDatabase();

    const XString& AttendanceTableName() const noexcept { return attTableName_; }
    // Key field names met while reading daily and period marks.
    std::set<XString>& DailyKeyHeaders() noexcept { return dailyKeyHeaders_; }
    std::set<XString>& PeriodKeyHeaders() noexcept { return periodKeyHeaders_; }

    // Doubles every single quote, for text placed between single quotes in SQL.
    static XString SqlQuoted(const XString& text);

protected:
    // Values of the identity properties from the run's parameters, as 8-bit text.
    XString Property(const char* key) const;

    // The queries opened in its scope are read once (SetReadOnce).
    class ReadOnceScope
    {
    public:
        explicit ReadOnceScope(PDEWriter& writer) : writer_(writer) { writer_.SetReadOnce(true); }
        ~ReadOnceScope() { writer_.SetReadOnce(false); }
        ReadOnceScope(const ReadOnceScope&) = delete;
        ReadOnceScope& operator=(const ReadOnceScope&) = delete;

    private:
        PDEWriter& writer_;
    };

private:
    std::vector<XString> ComparedSettings();
    void WritePragmaLine(XFile& file, const XString& line);
    template <bool First> void WriteRow(XTextFile& target);
    static void WriteDataField(XTextFile& target, const XString& value);
    void CloseUpdateFile();
    XString DateText(XDate date) const { return date.Format(settings_.dateFormat.c_str()); }
    // What an output column of an attendance read feeds into the mark, by its field name.
    struct MarkColumn
    {
        enum class Role : uint8_t
        {
            StudentKey,
            Date,
            PeriodKey,
            TimeFrameKey,
            Code,
            Reason,
            StartPeriod,
            EndPeriod,
            StartTimeSlot,
            EndTimeSlot,
            Excused,
            Absent,
            Tardy,
            Truant,
            ExcusedAbsent,
            UnexcusedAbsent,
            ExcusedTardy,
            UnexcusedTardy,
            Discipline,
            Unsupported
        };
        std::size_t index = 0;
        Role role = Role::Unsupported;
        XString declared; // the field name as declared
        XString name;     // the same in upper case
    };
    // The columns of the current declaration that carry a value, worked out once per read.
    std::vector<MarkColumn> MarkColumns() const;
    void CollectMark(const std::vector<MarkColumn>& markColumns, AttendanceMark& mark, XString& rangeStart,
                     XString& rangeEnd, bool& isRange, XString& rangeHeader);
    void StoreMark(const AttendanceMark& mark, const XString& rangeStart, const XString& rangeEnd,
                   bool isRange, const XString& rangeHeader);
    void WarnHeader(const XString& message);
    void ReadAttendanceRows(const XString& text, const RowFilter& filter);
    void ExportCachedHeader(const XString& table, const XString& header);
    // Flags the marks of the completed update file as sent.
    void FlagSentMarks();
    // By the export queries' own conditions, when the cache is still as they read it; false (and
    // nothing flagged) otherwise.
    bool FlagUnchangedMarksAtOnce();
    // Each mark by its row, where its newest code is still the one written.
    void FlagMarksOneByOne();
    // Deletes the temporary files of files a killed run was writing.
    void RemoveUnfinishedFiles();

    PDESettings settings_;

    std::vector<std::unique_ptr<SISExpHeader>> declarations_;
    SISExpHeader* currentDeclaration_ = nullptr;
    XString currentTableName_;
    XString currentFileName_;
    std::vector<OutputColumn> columns_;
    const OutputColumn* currentColumn_ = nullptr;

    bool updateMode_ = false;
    XTextFile* updateFile_ = nullptr;
    XDateTime startTime_;
    // The stamp in the open update file's name, written into its update pragma as well.
    XDateTime updateStamp_;

    SISExpCustomFieldList customFields_;

    XString sisName_;
    XString district_;
    XFileSpec masterFile_;
    XFileSpec masterFolder_;
    XFileSpec securityFile_;
    XFileSpec globalFolder_;
    XString overlapInDays_ = "14";

    sqlite::Database attendanceDb_;
    // Prepared statements of the cache; they must go before the connection closes.
    std::unique_ptr<AttendanceStatements> statements_;
    XString attTableName_;
    bool extendOneDay_ = false;
    std::set<XString> dailyKeyHeaders_{XString("AttTimeFrameRef")};
    std::set<XString> periodKeyHeaders_;
    bool warnUntestedHeaders_ = true;
    // Where StartAttTable blanked the new codes (none: every mark), and whether it did.
    XDate blankedFrom_;
    bool blanked_ = false;
    SentMarks sentMarks_;
    // Marks of the current WriteAttendanceTable that the cache refused.
    int unstoredMarks_ = 0;
};
