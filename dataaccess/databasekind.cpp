#include "dataaccess/databasekind.h"

#include "foundation/xexception.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<const char*, 22> kNames = {
    "",
    "dBase IV (ODBC)",
    "dBase IV (XBase)",
    "FoxPro (ODBC)",
    "FoxPro (DBF)",
    "MSSQL",
    "MySQL",
    "SQLite",
    "DB2",
    "Access",
    "Postgres",
    "Oracle (ODBC)",
    "Oracle (OLE)",
    "Oracle Microsoft OLE (MSDAORA)",
    "Sybase (OLE)",
    "Sybase ODBC",
    "Progress",
    "Mimer",
    "Informix",
    "Top Speed",
    "Lotus Notes",
    "CA-Datacom",
};

// Blanks the connection-string reader drops around an unquoted value.
bool IsTrimmedBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A login value as written into a connection string. Values come from the host's settings, so a ";"
// or a leading quote would end the value early and let the rest pass as further keywords, and blanks
// at either end would be dropped: such a value is quoted the connection-string way (inner double
// quotes doubled). Plain values, the usual case, are written as they are.
XString ConnectionValue(const XString& value)
{
    const std::string_view text = value.View();
    const bool plain = text.find(';') == std::string_view::npos &&
                       (text.empty() || (text.front() != '"' && text.front() != '\'' &&
                                         !IsTrimmedBlank(text.front()) && !IsTrimmedBlank(text.back())));
    if (plain) {
        return value;
    }
    XString quoted = "\"";
    for (char c : text) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// A data source or database name: blanks around it carry nothing (the connection-string reader
// drops them anyway), anything that could end it early is quoted like a login value.
XString NameValue(const XString& name)
{
    XString trimmed(name);
    return ConnectionValue(trimmed.Trim());
}

// The login part every Oracle connection string ends with; both values are always written.
XString OracleTail(const XString& dataSource, const XString& user, const XString& password)
{
    return NameValue(dataSource) + ";User ID=" + ConnectionValue(user) +
           ";Password=" + ConnectionValue(password) + ";Persist Security Info=True;";
}

XString MSSQLConnectionString(const XString& dataSource, const XString& user, const XString& password)
{
    // "DSN;Database" names a database behind the data source.
    XString name = dataSource;
    XString database;
    const std::size_t separator = dataSource.IndexOf(';');
    if (separator < dataSource.Length()) {
        name = dataSource.Left(separator);
        database = dataSource.Mid(separator + 1);
        database.Trim();
    }
    XString result = "Provider=MSDASQL;Persist Security Info=False;Data Source=" + NameValue(name);
    if (!database.IsEmpty()) {
        result += ";Database=";
        result += NameValue(database);
    }
    if (!user.IsEmpty()) {
        result += ";User ID=";
        result += ConnectionValue(user);
        if (!password.IsEmpty()) {
            result += ";Password=";
            result += ConnectionValue(password);
        }
    } else {
        result += ";Trusted_Connection=yes";
    }
    result += ";";
    return result;
}

// Optional minus sign and at least one digit.
bool IsPlainInteger(const XString& text)
{
    const XString digits = text.Length() > 0 && text[0] == '-' ? text.Mid(1) : text;
    return !digits.IsEmpty() && digits.IsDigits();
}

} // namespace

const char* DatabaseKind::Name(int type) noexcept
{
    return type >= 0 && static_cast<std::size_t>(type) < kNames.size() ? kNames[type] : "";
}

bool DatabaseKind::IsOracle(int type) noexcept
{
    return type == DBTypeOracleODBC || type == DBTypeOracleOLE || type == DBTypeOracleMSDAORA;
}

XString DatabaseKind::ConnectionString(int type, const XString& dataSource, const XString& user,
                                       const XString& password)
{
    switch (type) {
    case DBTypeMSSQL:
        return MSSQLConnectionString(dataSource, user, password);
    case DBTypeOracleODBC:
        return "Data Source=" + OracleTail(dataSource, user, password);
    case DBTypeOracleOLE:
        return "Provider=OraOLEDB.Oracle;Data Source=" + OracleTail(dataSource, user, password);
    case DBTypeOracleMSDAORA:
        return "Provider=MSDAORA;Data Source=" + OracleTail(dataSource, user, password);
    case DBTypeNone:
        throw XException("Can't build connection string for unknown database type.");
    default:
        throw XException("Database type not yet defined for BuildConnectionString, please define.");
    }
}

XString DatabaseKind::DateLiteral(const XDate& date, int type)
{
    if (type < 1 || type > 21) {
        throw XException("DB Type not defined for XODBC::SQLDate yet, feel free to do so.");
    }
    if (IsOracle(type)) {
        const XString text = date.Format("'YYYYMMDD'");
        if (text.IsEmpty()) {
            return XString();
        }
        return "TO_DATE( " + text + ", 'YYYYMMDD' )";
    }
    if (type == DBTypeMSSQL) {
        // The unseparated form: SQL Server reads 'YYYY-MM-DD' as year-day-month for a DATETIME column
        // under a login whose language sets DATEFORMAT dmy (British, French, German, ...).
        return "'" + date.Format("YYYYMMDD") + "'";
    }
    return "'" + date.Format("YYYY-MM-DD") + "'";
}

XString DatabaseKind::Quote(const XString& text, int type)
{
    // On the Oracle kinds a value used to reach the SQL as it came; only numbers (and the empty
    // "no value") can do so safely, anything else becomes a string literal.
    if (IsOracle(type) && (text.IsEmpty() || IsPlainInteger(text))) {
        return text;
    }
    return StringLiteral(text);
}

XString DatabaseKind::StringLiteral(const XString& text)
{
    XString result = "'";
    for (char c : text.View()) {
        if (c == '\'') {
            result += '\'';
        }
        result += c;
    }
    result += '\'';
    return result;
}

XString DatabaseKind::SchemaQuery(int type)
{
    if (type == DBTypeMSSQL) {
        return "SELECT sysobjects.name as table_name, syscolumns.name as column_name FROM syscolumns JOIN "
               "sysobjects ON syscolumns.id=sysobjects.id";
    }
    if (IsOracle(type)) {
        return "SELECT table_name as table_name, column_name as column_name FROM all_tab_columns ";
    }
    throw XException("DB Type not defined for LogSchema yet, feel free to do so.");
}
