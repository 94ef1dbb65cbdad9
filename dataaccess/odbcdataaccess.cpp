#include "dataaccess/odbcdataaccess.h"

#include "dataaccess/adotexts.h"
#include "dataaccess/selectbuilder.h"
#include "dataaccess/variantconversion.h"
#include "log/logmanager.h"
#include "odbc/connection.h"
#include "odbc/recordset.h"

#include <exception>
#include <optional>
#include <typeinfo>
#include <utility>

namespace {

// Query failures that mean the server connection is gone or could not be reached in time.
constexpr int kConnectionLost = 1629;
constexpr int kConnectTimeout = 12170;

XString Number(int value)
{
    return XString(static_cast<int32_t>(value));
}

// A date is present when it is neither none nor day 0 (1 January 1600).
bool IsPresent(const XDate& date)
{
    return !date.IsNone() && date.Day() != 0;
}

XString Stamp(const XDateTime& moment)
{
    return moment.Format("dd/mm/yyyy|hh:nn:ss");
}

} // namespace

ODBCDataAccess::ODBCDataAccess(int accessFlags, int databaseType, QObject* parent)
    : DataAccessBase(parent), accessFlags_(accessFlags), databaseType_(databaseType)
{
    try {
        connection_ = std::make_unique<odbc::Connection>();
    } catch (const odbc::ComError& error) {
        throw XException("Failed to initialize connection.", error.Error());
    }
}

ODBCDataAccess::~ODBCDataAccess()
{
    LogMessage(LogManager::Debug, Stamp(Now()) + " Start ODBCDataAccess Destructor");
    recordset_.reset();
    connection_.reset();
    keptConnection_.reset();
    LogMessage(LogManager::Debug, Stamp(Now()) + " End ODBCDataAccess Destructor");
}

const char* ODBCDataAccess::GetDatabaseTypeName() const noexcept
{
    return DatabaseKind::Name(databaseType_);
}

// ---------------------------------------------------------------------------------------------
// Connection

XString ODBCDataAccess::BuildConnectionString(const XString& dataSource, const XString& user,
                                              const XString& password)
{
    LogMessage(LogManager::Debug, XString("Build Connection String for: ") + GetDatabaseTypeName());
    try {
        return DatabaseKind::ConnectionString(databaseType_, dataSource, user, password);
    } catch (const XException& error) {
        LogMessage(LogManager::Debug, error.Text());
        throw;
    }
}

void ODBCDataAccess::Connect(const XString& connectionString)
{
    if (IsConnected()) {
        CloseConnection();
    }
    connectionString_ = connectionString;
    try {
        connection_->SetMode(odbc::adModeRead);
        LogMessage(LogManager::Debug, "Open in Read Only Access Mode.");
        connection_->SetConnectionTimeout(connectionTimeout_);
        connection_->SetCommandTimeout(commandTimeout_);
        if (keptConnection_ && keptConnectionString_ == connectionString &&
            keptConnection_->CommandTimeout() == commandTimeout_) {
            // The same login a moment ago: the session is taken up again, its column lists too.
            connection_ = std::move(keptConnection_);
            LogMessage(LogManager::Debug, "Taking up the session kept since the last disconnect.");
        } else {
            keptConnection_.reset();
            catalogue_.Clear();
            connection_->Open(connectionString.View(), {}, {}, 0);
        }
        LogMessage(LogManager::Debug, "Connected to data source.");
    } catch (const odbc::ComError& error) {
        throw ComErrorToException(error);
    }
}

void ODBCDataAccess::CloseConnection()
{
    // A record set read block by block needs its connection: it ends with it.
    if (recordset_ && recordset_->Streaming()) {
        recordset_->Close();
    }
    connection_->Close();
}

void ODBCDataAccess::Disconnect()
{
    if (recordset_ && recordset_->Streaming()) {
        recordset_->Close();
    }
    if (!IsConnected()) {
        return;
    }
    // The object's connection is closed to every query from here on; the session waits aside for
    // a Connect with the same string, which then costs no new login.
    std::unique_ptr<odbc::Connection> closed;
    try {
        closed = std::make_unique<odbc::Connection>();
    } catch (const odbc::ComError&) {
        connection_->Close();
        return;
    }
    keptConnection_ = std::exchange(connection_, std::move(closed));
    keptConnectionString_ = connectionString_;
}

void ODBCDataAccess::Reconnect()
{
    Connect(connectionString_);
}

bool ODBCDataAccess::IsConnected() const noexcept
{
    return connection_->State() == odbc::adStateOpen;
}

void ODBCDataAccess::ConnectAndLogSchema(const XString& connectionString, bool keepConnected)
{
    StartPDEWriter();
    keepConnected_ = keepConnected;
    Connect(connectionString);
    if (Parameter("logSchema") == QLatin1String("true")) {
        try {
            LogSchema();
        } catch (...) {
            // The schema is only a diagnostic aid; the run goes on without it.
        }
    }
}

int ODBCDataAccess::HandleException_ValidateConnection(const XException& exception, QString& message)
{
    static const QString kMethod = QStringLiteral("HandleException_ValidateConnection");
    XString line(exception.Text());
    line.Truncate(line.IndexOf('\n'));
    // Error lines end in CR LF: the host gets the line without its CR.
    if (line.Length() > 0 && line[line.Length() - 1] == '\r') {
        line.Truncate(line.Length() - 1);
    }
    if (line.Find("Data source name not found") != XString::npos) {
        LogMessage(LogManager::Informational, "Exception Occured: " + line, kMethod);
        message = QStringLiteral("Connection Failed: Data Source does not exist.");
        return 2;
    }
    LogMessage(LogManager::Informational, "Exception Occured :" + line, kMethod);
    message = line.ToQString();
    return 1;
}

int ODBCDataAccess::ClassifyQueryError(const XString& text)
{
    if (text.Find("ORA-03135") != XString::npos || text.Find("ORA-03113") != XString::npos) {
        return kConnectionLost;
    }
    if (text.Find("ORA-12170") != XString::npos) {
        return kConnectTimeout;
    }
    return 1;
}

int ODBCDataAccess::QueryFailureCode(const XString& errorText, const odbc::ComError& error) const
{
    const int code = ClassifyQueryError(errorText);
    if (code > 1) {
        return code;
    }
    // Through ODBC a dropped session shows as a connection-exception state (class 08), or as the
    // server ending the session (57P01) on the first statement after it did.
    for (const odbc::Error& record : error.ErrorRecords()) {
        if (record.sqlState.starts_with("08") || record.sqlState == "57P01") {
            return kConnectionLost;
        }
    }
    return code;
}

XString ODBCDataAccess::BuildComErrorText(const odbc::ComError& error)
{
    const XString text = AdoTexts::ComErrorText(connection_->GetErrors(), error);
    LogMessage(LogManager::Debug, text);
    return text;
}

XException ODBCDataAccess::ComErrorToException(const odbc::ComError& error)
{
    return XException(BuildComErrorText(error).Std(), 0);
}

XException ODBCDataAccess::FieldErrorToException(const odbc::ComError& error, const odbc::Field& field)
{
    const int status = field.Status();
    const XString text = BuildComErrorText(error) + " Field Status: " + AdoTexts::FieldStatusText(status);
    return XException(text.Std(), status);
}

// ---------------------------------------------------------------------------------------------
// Declaring a query

ODBCTable* ODBCDataAccess::AddTable(const XString& tableName, const XString& alias, bool required,
                                    const XString& source)
{
    if ((accessFlags_ & CheckExistence) != 0 && !TableExists(tableName)) {
        const XString message = "Table does not exist : " + tableName;
        if (required) {
            LogAndThrow(LogManager::Critical, message);
        }
        LogMessage(LogManager::Debug, message);
        return nullptr;
    }
    auto table = source.IsEmpty() ? std::make_unique<ODBCTable>(tableName, alias)
                                  : std::make_unique<ODBCTable>(source, tableName, alias);
    return query_.AddTable(std::move(table));
}

ODBCField* ODBCDataAccess::FindField(ODBCTable* table, const XString& fieldName, bool required)
{
    if (table == nullptr) {
        const XString message = "Table was NULL when searching for: " + fieldName;
        if (required) {
            LogAndThrow(LogManager::Critical, message);
        }
        LogMessage(LogManager::Debug, message);
        return nullptr;
    }
    if ((accessFlags_ & CheckExistence) != 0 && !FieldExists(table->tableName, fieldName)) {
        const XString message = "Field does not exist : " + fieldName + " in table " + table->name;
        LogMessage(required ? LogManager::Critical : LogManager::Debug, message);
        if (required) {
            LogAndThrow(LogManager::Critical, "Required " + message);
        }
        return nullptr;
    }
    return query_.AddField(table, fieldName);
}

ODBCField* ODBCDataAccess::AddField(ODBCTable* table, const XString& fieldName)
{
    return query_.AddField(table, fieldName);
}

ODBCField* ODBCDataAccess::AddFieldExpression(const XString& prefix, ODBCField* field, const XString& suffix,
                                              const XString& alias)
{
    if (field == nullptr) {
        return nullptr;
    }
    ODBCField* expression = query_.AddField(field->table, field->name);
    expression->prefix = prefix;
    expression->suffix = suffix;
    expression->alias = alias;
    return expression;
}

void ODBCDataAccess::AddCondition(const XString& conjunction, ODBCField* field, const XString& op,
                                  ODBCField* otherField, int depth)
{
    static const QString kMethod = QStringLiteral("ODBCDataAccess::AddCondition");
    if (field == nullptr) {
        LogAndThrow(LogManager::Critical, "Primary field NULL in XODBC::AddCondition.", kMethod);
    }
    if (otherField == nullptr) {
        LogAndThrow(LogManager::Critical,
                    "Second field with " + field->name + "is NULL in XODBC::AddCondition.", kMethod);
    }
    query_.AddCondition(std::make_unique<ODBCCondition>(conjunction, field, op, otherField, depth));
}

void ODBCDataAccess::AddCondition(const XString& conjunction, ODBCField* field, const XString& op,
                                  const SqlValue& value, int depth)
{
    if (field == nullptr) {
        LogAndThrow(LogManager::Critical, "Primary field NULL in XODBC::AddCondition.",
                    QStringLiteral("ODBCDataAccess::AddCondition"));
    }
    query_.AddCondition(std::make_unique<ODBCCondition>(conjunction, field, op, value, depth));
}

void ODBCDataAccess::AddOrder(ODBCField* field, bool descending)
{
    if (field == nullptr) {
        LogMessage(LogManager::Warning, "Field NULL in ODBC::AddOrder.");
        return;
    }
    query_.AddOrder(std::make_unique<ODBCOrder>(field, descending));
}

void ODBCDataAccess::ClearQuery()
{
    // The attendance filter's fields belong to the query being freed.
    changeDateField_ = nullptr;
    secondDateField_ = nullptr;
    attendanceDayField_ = nullptr;
    filterConditionCount_ = 0;
    query_.Clear();
}

void ODBCDataAccess::CloseQuery()
{
    ClearQuery();
    readOnceRecordset_ = nullptr;
    if (recordset_) {
        if (recordset_->State() == odbc::adStateOpen) {
            recordset_->Close();
        }
        recordset_.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Attendance filter

void ODBCDataAccess::SetAttendanceDateFields(ODBCField* changeDateField, ODBCField* secondDateField,
                                             ODBCField* attendanceDayField)
{
    changeDateField_ = changeDateField;
    secondDateField_ = secondDateField;
    attendanceDayField_ = attendanceDayField;
}

void ODBCDataAccess::FilterAttendanceFromDay(XDate day)
{
    if (attendanceDayField_ == nullptr) {
        LogAndThrow(LogManager::Error,
                    "FilterAttendanceFromDay: There is no attendance date set! So cannot filter.");
    }
    query_.RemoveLastConditions(static_cast<std::size_t>(filterConditionCount_));
    filterConditionCount_ = 0;
    if (IsPresent(day)) {
        AddCondition("AND", attendanceDayField_, ">=", SqlValue::Date(day), 0);
        ++filterConditionCount_;
    }
}

void ODBCDataAccess::FilterAttendance(XDate from, XDate to)
{
    if (changeDateField_ == nullptr && secondDateField_ == nullptr) {
        LogAndThrow(LogManager::Progress, "FilterAttendance: There is no change date set! So cannot filter.");
    }
    query_.RemoveLastConditions(static_cast<std::size_t>(filterConditionCount_));
    filterConditionCount_ = 0;

    if (changeDateField_ != nullptr) {
        const bool both = secondDateField_ != nullptr;
        const XString conjunction = both ? "OR" : "AND";
        const auto addRange = [&](const char* op, const XDate& date) {
            const SqlValue value = SqlValue::Date(date);
            if (both) {
                // "AND (" opens the group, the change-date term closes it.
                AddCondition("AND (", secondDateField_, op, value, 0);
                ++filterConditionCount_;
            }
            auto change = std::make_unique<ODBCCondition>(conjunction, changeDateField_, op, value, 0);
            change->closesGroup = both;
            query_.AddCondition(std::move(change));
            ++filterConditionCount_;
        };
        if (IsPresent(from)) {
            addRange(">=", from);
        }
        if (IsPresent(to)) {
            addRange("<=", to);
        }
        return;
    }
    if (IsPresent(from)) {
        AddCondition("AND", secondDateField_, ">=", SqlValue::Date(from), 0);
        ++filterConditionCount_;
    }
    if (IsPresent(to)) {
        AddCondition("AND", secondDateField_, "<=", SqlValue::Date(to), 0);
        ++filterConditionCount_;
    }
}

void ODBCDataAccess::ResetAttendanceFilter()
{
    changeDateField_ = nullptr;
    secondDateField_ = nullptr;
    attendanceDayField_ = nullptr;
    filterConditionCount_ = 0;
}

// ---------------------------------------------------------------------------------------------
// SQL text

XString ODBCDataAccess::BuildQuery()
{
    const SelectBuilder builder(query_, databaseType_,
                                [this](const XString& text) { LogMessage(LogManager::Proprietary, text); });
    return builder.Build();
}

XString ODBCDataAccess::SQLDate(const XDate& date, int kind)
{
    return DatabaseKind::DateLiteral(date, kind == 0 ? databaseType_ : kind);
}

XString ODBCDataAccess::QuoteForType(const XString& text, int kind)
{
    return DatabaseKind::Quote(text, kind == 0 ? databaseType_ : kind);
}

bool ODBCDataAccess::WritesNoText(const SqlValue& value) const
{
    return value.Literal(databaseType_).IsEmpty();
}

XString ODBCDataAccess::SchoolNumberAsRecorded() const
{
    // No school set (a command that needs none) was recorded as empty text.
    return school_.IsEmpty() ? XString() : SqlValue::Text(school_).Literal(databaseType_);
}

XString ODBCDataAccess::SchoolYearAsRecorded() const
{
    return SqlValue::TextOrNumber(schoolYear_).Literal(databaseType_);
}

// ---------------------------------------------------------------------------------------------
// Running queries

int ODBCDataAccess::RunQuery(const XString& sql)
{
    LogMessage(LogManager::Debug, "Running Query", QStringLiteral("ODBCDataAccess::RunQuery"));
    try {
        recordset_ = std::make_unique<odbc::Recordset>();
    } catch (const std::exception&) {
        XException::Raise(0, "Failed to create query object for: %s", sql.c_str());
    }
    LogMessage(LogManager::Proprietary, sql);
    readFailed_ = false;
    readOnceRecordset_ = readOnce_ ? recordset_.get() : nullptr;
    try {
        // Read once, the rows need not all be held: a server-side forward-only cursor.
        const odbc::CursorTypeEnum cursorType = readOnce_ ? odbc::adOpenForwardOnly : odbc::adOpenStatic;
        recordset_->SetCursorLocation(readOnce_ ? odbc::adUseServer : odbc::adUseClient);
        recordset_->SetCursorType(cursorType);
        recordset_->Open(sql.View(), *connection_, cursorType, odbc::adLockReadOnly, odbc::adCmdText);
    } catch (const odbc::ComError& error) {
        const XString text = BuildComErrorText(error);
        LogMessage(LogManager::Proprietary, "RunQuery: While executing: " + sql + ", " + text);
        const int code = QueryFailureCode(text, error);
        if (code > 1) {
            // The caller reconnects and may give up with a message of its own that names only the
            // table: the host learns here why.
            LogMessage(LogManager::Warning,
                       "The connection to the database was lost: " + XString(text).Left(text.IndexOf('\n')));
            return code;
        }
        XException::Raise(0, "While executing query: %s", BuildComErrorText(error).c_str());
    }
    return 0;
}

int ODBCDataAccess::ExecuteQuery()
{
    return RunQuery(BuildQuery());
}

bool ODBCDataAccess::TryExecuteQuery()
{
    return ExecuteQuery() == 0;
}

bool ODBCDataAccess::GetFirstRecord()
{
    if (!recordset_) {
        return false;
    }
    try {
        if (recordset_->IsEOF() && recordset_->IsBOF()) {
            return false;
        }
        recordset_->MoveFirst();
        return !recordset_->IsEOF();
    } catch (const odbc::ComError& error) {
        LogMessage(LogManager::Debug, XString("GetFirstRecord Error: ") + XString(error.Description()));
    } catch (...) {
        LogMessage(LogManager::Debug, "GetFirstRecord Error: Unknown");
    }
    readFailed_ = true;
    return false;
}

bool ODBCDataAccess::GetNextRecord()
{
    if (!recordset_) {
        return false;
    }
    try {
        recordset_->MoveNext();
        return !recordset_->IsEOF();
    } catch (const odbc::ComError& error) {
        if (recordset_->Streaming()) {
            // Fetching the next block failed: the rows end early, which the reader must learn.
            readFailed_ = true;
            LogMessage(LogManager::Debug, "GetNextRecord Error: " + BuildComErrorText(error));
        }
        return false;
    }
}

int ODBCDataAccess::GetRecordCount()
{
    if (!recordset_) {
        return -1;
    }
    if (recordset_.get() == readOnceRecordset_) {
        // Counting would read every row before the reader sees the first.
        LogMessage(LogManager::Debug, "GetRecordCount: Rows read once are not counted.");
        return -1;
    }
    int count = -1;
    try {
        count = static_cast<int>(recordset_->RecordCount());
        LogMessage(LogManager::Debug, "GetRecordCount: Finishing Getting Record Count.");
    } catch (const odbc::ComError& error) {
        LogMessage(LogManager::Debug, "GetRecordCount: " + BuildComErrorText(error));
    }
    LogMessage(LogManager::Debug, "GetRecordCount: Validating RecordCount.");
    if (count == -1) {
        LogMessage(LogManager::Debug, "GetRecordCount: Lets determine record count manually.");
        count = 0;
        if (GetFirstRecord()) {
            do {
                ++count;
            } while (GetNextRecord());
        }
    } else {
        LogMessage(LogManager::Debug, "GetRecordCount: Driver supports RecordCount");
    }
    LogMessage(LogManager::Debug, "GetRecordCount: Found Record Count of " + Number(count));
    return count;
}

// ---------------------------------------------------------------------------------------------
// Values

odbc::Variant ODBCDataAccess::ReadValue(const DataAccessField* field, bool swallowOverflow)
{
    // Checked for every value read: an exact type check costs less than a cast that searches.
    const auto* odbcField = field != nullptr && typeid(*field) == typeid(ODBCField)
                                ? static_cast<const ODBCField*>(field)
                                : nullptr;
    if (odbcField == nullptr || !recordset_) {
        return odbc::Variant();
    }
    std::optional<odbc::Field> column;
    try {
        column.emplace(recordset_->GetFields().Item(static_cast<int16_t>(odbcField->index)));
        // Every getter converts the value at once: its text may stay lent by the record set.
        return column->ValueView();
    } catch (const odbc::ComError& error) {
        if (!column) {
            throw ComErrorToException(error);
        }
        if (swallowOverflow && column->Status() == odbc::adFieldDataOverflow) {
            return odbc::Variant();
        }
        throw FieldErrorToException(error, *column);
    }
}

XString ODBCDataAccess::GetText(const DataAccessField* field)
{
    return VariantConversion::Text(ReadValue(field, false));
}

XString ODBCDataAccess::GetString(const DataAccessField* field)
{
    XString text = GetText(field);
    text.Trim();
    text.RemoveChars("\t");
    return text;
}

int ODBCDataAccess::GetInt(const DataAccessField* field)
{
    return VariantConversion::Int(ReadValue(field, false));
}

float ODBCDataAccess::GetFloat(const DataAccessField* field)
{
    return VariantConversion::Float(ReadValue(field, false));
}

double ODBCDataAccess::GetDouble(const DataAccessField* field)
{
    return VariantConversion::Double(ReadValue(field, false));
}

bool ODBCDataAccess::GetBool(const DataAccessField* field)
{
    return VariantConversion::Bool(ReadValue(field, false));
}

XDate ODBCDataAccess::GetDate(const DataAccessField* field)
{
    return VariantConversion::Date(ReadValue(field, true));
}

XDateTime ODBCDataAccess::GetDateTime(const DataAccessField* field)
{
    return VariantConversion::DateTime(ReadValue(field, true));
}

XTime ODBCDataAccess::GetTime(const DataAccessField* field)
{
    return VariantConversion::Time(ReadValue(field, true));
}

// ---------------------------------------------------------------------------------------------
// Catalogue

const ColumnCatalogue::Table& ODBCDataAccess::CatalogueTable(const XString& tableName, const char* noKindText)
{
    if (catalogueType_ != databaseType_) {
        catalogue_.Clear();
        catalogueType_ = databaseType_;
    }
    // Without a connection the query runs, and fails, as every check without one did.
    if (IsConnected()) {
        if (const ColumnCatalogue::Table* known = catalogue_.Find(tableName)) {
            return *known;
        }
    }
    // The run's tables not read yet, in their order, and the one asked for when it is not among them.
    std::vector<XString> tables;
    bool listed = false;
    for (const XString& table : runTables_) {
        if (catalogue_.Find(table) == nullptr) {
            tables.push_back(table);
            listed = listed || ColumnCatalogue::Key(table) == ColumnCatalogue::Key(tableName);
        }
    }
    if (!listed) {
        tables.push_back(tableName);
    }
    const XString sql = ColumnCatalogue::ColumnsQuery(databaseType_, tables, noKindText);
    LogMessage(LogManager::Proprietary, "Table Columns query:" + sql);
    // Held whole: a small result, and the statement is done before the checks go on.
    odbc::Recordset recordset;
    recordset.SetCursorLocation(odbc::adUseClient);
    recordset.Open(sql.View(), *connection_, odbc::adOpenStatic, odbc::adLockReadOnly, odbc::adCmdText);
    LogMessage(LogManager::Debug, "Query Succeeded.");
    std::vector<ColumnCatalogue::Row> rows;
    const odbc::Fields fields = recordset.GetFields();
    const bool withKind = fields.Count() > 2;
    for (; !recordset.IsEOF(); recordset.MoveNext()) {
        rows.push_back({VariantConversion::Text(fields.Item(0L).Value()),
                        VariantConversion::Text(fields.Item(1L).Value()),
                        withKind ? VariantConversion::Text(fields.Item(2L).Value()) : XString()});
    }
    recordset.Close();
    catalogue_.Store(databaseType_, tables, rows);
    LogMessage(LogManager::Debug, "Table Columns: " + Number(static_cast<int>(rows.size())) + " columns of " +
                                      Number(static_cast<int>(tables.size())) + " tables read.");
    return *catalogue_.Find(tableName);
}

bool ODBCDataAccess::TableExists(const XString& tableName)
{
    LogMessage(LogManager::Proprietary, "Table Exists query:" + tableName);
    try {
        const ColumnCatalogue::Table& table =
            CatalogueTable(tableName, "DB Type not defined for TableExists yet, feel free to do so.");
        LogMessage(LogManager::Debug, "Table Exists: " + tableName +
                                          (table.exists ? " found" : " not found") +
                                          " in the table's column list.");
        return table.exists;
    } catch (const odbc::ComError& error) {
        CatalogueUnanswered(tableName, BuildComErrorText(error));
    } catch (const XException& error) {
        CatalogueUnanswered(tableName, XString(error.Text()));
    }
}

bool ODBCDataAccess::FieldExists(const XString& tableName, const XString& fieldName)
{
    try {
        const ColumnCatalogue::Table& table =
            CatalogueTable(tableName, "DB Type not defined for FieldExists yet, feel free to do so.");
        LogMessage(LogManager::Proprietary,
                   "Field Exists query:" + tableName + "." + fieldName + " in the table's column list");
        LogMessage(LogManager::Debug, "Check Result Count.");
        if (!ColumnCatalogue::HasColumn(table, fieldName)) {
            LogMessage(LogManager::Debug, "Query RecordCount = 0");
            return false;
        }
        LogMessage(LogManager::Debug, "Field Valid.");
        return true;
    } catch (const odbc::ComError& error) {
        CatalogueUnanswered(tableName, BuildComErrorText(error));
    } catch (const XException& error) {
        CatalogueUnanswered(tableName, XString(error.Text()));
    }
}

void ODBCDataAccess::CatalogueUnanswered(const XString& tableName, const XString& reason)
{
    // Answered "absent", an attendance table would withdraw every cached mark of the overlap and a
    // look-up table would leave its rows out: a question the catalogue did not answer stops the run.
    // Logged by whoever ends the run; the probe for the database kind only moves on.
    throw XException(
        ("The database catalogue could not be read to check the table " + tableName + ": " + reason).Std(),
        0);
}

bool ODBCDataAccess::TableExistsOnConnection(const XString& connectionString, const XString& tableName,
                                             bool keepOpen)
{
    const bool wasOpen = IsConnected();
    if (!wasOpen) {
        Connect(connectionString);
    }
    bool result = false;
    try {
        result = TableExists(tableName);
    } catch (const XException&) {
        // The probe for the database kind: a catalogue this kind cannot read means another kind.
        result = false;
    }
    if (!wasOpen && !keepOpen) {
        Disconnect();
    }
    return result;
}

bool ODBCDataAccess::LogSchema()
{
    LogMessage(LogManager::Informational, "Logging Schema...");
    const XString sql = DatabaseKind::SchemaQuery(databaseType_);
    LogMessage(LogManager::Informational, sql);
    RunQuery(sql);
    if (recordset_) {
        try {
            const odbc::Fields fields = recordset_->GetFields();
            for (long index = 0; index < fields.Count(); ++index) {
                const odbc::Field field = fields.Item(index);
                LogMessage(LogManager::Informational,
                           XString(field.Name()) + " - " + AdoTexts::DataTypeName(field.Type()));
            }
        } catch (const odbc::ComError& error) {
            throw ComErrorToException(error);
        }
    }
    ODBCTable table("", "");
    ODBCField first(&table, "", 0);
    ODBCField second(&table, "", 1);
    if (GetFirstRecord()) {
        do {
            LogMessage(LogManager::Proprietary, GetText(&first) + "::" + GetText(&second));
        } while (GetNextRecord());
    }
    CloseQuery();
    return true;
}

// ---------------------------------------------------------------------------------------------
// End of the run

void ODBCDataAccess::ExportComplete()
{
    LogMessage(LogManager::Informational, "Finished Extraction");
    LogMessage(LogManager::Debug, "Finishing Import");
    if (!keepConnected_) {
        LogMessage(LogManager::Debug, "Disconnecting");
        Disconnect();
    }
    LogMessage(LogManager::Debug, "Saving Bridge Config");
    WriteSchoolConfig();
    LogMessage(LogManager::Debug, "Clearing Run Data");
    ClearDeclarations();
    LogMessage(LogManager::Progress, "Export complete.");
    emit writeProgress(QStringLiteral("end_progress"));
    LogMessage(LogManager::Debug, "End Extract Log");
    LogMessage(LogManager::Debug, "Extract Log Ended");
    emit writeProgress(QStringLiteral("bridge_complete"), -1);
}
