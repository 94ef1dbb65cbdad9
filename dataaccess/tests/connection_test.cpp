// Connections, catalogue checks and the connection failures, against the test server through the
// Oracle (ODBC) kind.
#include "dataaccess/tests/support.h"

#include "foundation/xexception.h"

#include <QTemporaryDir>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kDebug = 8;
constexpr int kInformational = 7;
constexpr int kCritical = 2;
constexpr int kProgress = 5;
constexpr int kProprietary = 9;

class AccessConnectionTest : public ServerTest
{
};

TEST_F(AccessConnectionTest, ConnectOpensReadOnlyAndReconnectsWhenOpen)
{
    ConnectReader();
    EXPECT_TRUE(db.Logged(kDebug, "Open in Read Only Access Mode."));
    EXPECT_TRUE(db.Logged(kDebug, "Connected to data source."));
    EXPECT_FALSE(db.AnyLineContains(TestServer::Get().Password().Std()));
    // A second Connect closes the open connection and opens it with the new string.
    db.ClearLog();
    const TestServer& server = TestServer::Get();
    db.Connect(db.BuildConnectionString(server.Dsn(), server.AdminUser(), server.AdminPassword()));
    EXPECT_TRUE(db.IsConnected());
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    db.Disconnect();
    EXPECT_FALSE(db.IsConnected());
    db.Disconnect();
    EXPECT_FALSE(db.IsConnected());
    db.Reconnect();
    EXPECT_TRUE(db.IsConnected());
}

struct FailureCase
{
    const char* name;
    const char* dataSource; // empty: the test server's
    const char* password;   // null: the reader's
    const char* errorPart;
    int validateResult;
    const char* hostMessagePart;
};

class AccessConnectionFailureTest : public ServerTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(AccessConnectionFailureTest, ThrowsTheProviderTextAndWordsItForTheHost)
{
    const FailureCase& c = GetParam();
    const TestServer& server = TestServer::Get();
    const XString dataSource = *c.dataSource != '\0' ? XString(c.dataSource) : server.Dsn();
    const XString password = c.password != nullptr ? XString(c.password) : server.Password();
    const XString connection = db.BuildConnectionString(dataSource, server.User(), password);
    std::string text;
    try {
        db.Connect(connection);
        FAIL() << "connected";
    } catch (const XException& error) {
        text = error.Text();
        EXPECT_EQ(error.Code(), 0);
    }
    EXPECT_EQ(text.rfind("Error number: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.errorPart), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCOM Error Code = 8"), std::string::npos) << text;
    EXPECT_TRUE(db.Logged(kDebug, text));
    EXPECT_FALSE(db.IsConnected());

    QString message;
    EXPECT_EQ(db.HandleException_ValidateConnection(XException(text), message), c.validateResult);
    EXPECT_NE(message.toStdString().find(c.hostMessagePart), std::string::npos) << message.toStdString();
    EXPECT_EQ(message.toStdString().find('\r'), std::string::npos);
    // The failed string stays for Reconnect, which fails the same way.
    EXPECT_THROW(db.Reconnect(), XException);
    EXPECT_FALSE(db.IsConnected());
    // Whatever failed, the password is never written to the log.
    EXPECT_FALSE(db.AnyLineContains(password.Std()));
}

INSTANTIATE_TEST_SUITE_P(Failures, AccessConnectionFailureTest,
                         ::testing::Values(FailureCase{"missing_data_source", "NoSuchDataSource", nullptr,
                                                       "Data source name not found", 2,
                                                       "Connection Failed: Data Source does not exist."},
                                           FailureCase{"wrong_password", "", "not-the-password-123",
                                                       "password authentication failed", 1,
                                                       "password authentication failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessConnectionTest, OleProviderKindsCannotConnectHere)
{
    for (int kind : {DBTypeOracleOLE, DBTypeOracleMSDAORA}) {
        db.SetDatabaseType(kind);
        try {
            db.TableExistsOnConnection(ReaderString(), "STUDENTS", false);
            FAIL() << kind;
        } catch (const XException& error) {
            EXPECT_NE(std::string(error.Text()).find("Provider cannot be found"), std::string::npos)
                << error.Text();
        }
        EXPECT_FALSE(db.IsConnected());
    }
}

struct ExistsCase
{
    const char* table;
    bool exists;
};

TEST_F(AccessConnectionTest, TableExistsOnConnectionLeavesTheConnectionAsFound)
{
    const ExistsCase cases[] = {
        {"STUDENTS", true}, {"students", true}, {"Schools", true}, {"NO_SUCH_TABLE", false}};
    for (const ExistsCase& c : cases) {
        EXPECT_EQ(db.TableExistsOnConnection(ReaderString(), c.table, false), c.exists) << c.table;
        EXPECT_FALSE(db.IsConnected());
    }
    EXPECT_TRUE(db.TableExistsOnConnection(ReaderString(), "STUDENTS", true));
    EXPECT_TRUE(db.IsConnected());
    // Already open: left open even without keepOpen.
    EXPECT_TRUE(db.TableExistsOnConnection(ReaderString(), "STUDENTS", false));
    EXPECT_TRUE(db.IsConnected());
    EXPECT_TRUE(db.Logged(kProprietary, "Table Exists query:STUDENTS"));
    EXPECT_TRUE(db.Logged(kProprietary,
                          "Table Columns query:SELECT UPPER(table_name), UPPER(column_name) FROM "
                          "all_tab_columns WHERE UPPER(table_name) IN (UPPER('STUDENTS'))"));
    EXPECT_TRUE(db.Logged(kDebug, "Table Exists: STUDENTS found in the table's column list."));
    EXPECT_TRUE(db.Logged(kDebug, "Table Exists: NO_SUCH_TABLE not found in the table's column list."));
}

// A check the catalogue did not answer is no "absent": it throws with the reason.
TEST_F(AccessConnectionTest, CatalogueChecksWithoutAConnectionThrow)
{
    EXPECT_THROW(db.TableExists("STUDENTS"), XException);
    EXPECT_THROW(db.FieldExists("STUDENTS", "STUDENT_ID"), XException);
    EXPECT_TRUE(db.AnyLineContains("COM Error Code = "));
}

TEST_F(AccessConnectionTest, FieldExists)
{
    ConnectReader();
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"STUDENTS", "STUDENT_ID", true},
        {"students", "student_id", true},
        {"STUDENTS", "NO_SUCH_COLUMN", false},
        {"NO_SUCH_TABLE", "STUDENT_ID", false},
    };
    for (const auto& [table, column, exists] : cases) {
        db.ClearLog();
        EXPECT_EQ(db.FieldExists(table, column), exists) << table << "." << column;
        EXPECT_TRUE(db.Logged(kProprietary, std::string("Field Exists query:") + table + "." + column +
                                                " in the table's column list"));
        EXPECT_TRUE(db.Logged(kDebug, "Check Result Count."));
        EXPECT_EQ(db.Logged(kDebug, "Field Valid."), exists);
        EXPECT_EQ(db.Logged(kDebug, "Query RecordCount = 0"), !exists);
    }
}

// The catalogue queries among the lines logged since the last ClearLog.
std::vector<std::string> CatalogueQueries(const TestDataAccess& db)
{
    std::vector<std::string> queries;
    for (const std::string& message : db.Messages(kProprietary)) {
        if (message.rfind("Table Columns query:", 0) == 0) {
            queries.push_back(message.substr(std::strlen("Table Columns query:")));
        }
    }
    return queries;
}

TEST_F(AccessConnectionTest, OneCatalogueQueryPerTableAnswersEveryLaterCheck)
{
    ConnectReader();
    db.ClearLog();
    struct Check
    {
        const char* table;
        const char* column; // null: the table check
        bool exists;
    };
    const Check checks[] = {
        {"STUDENTS", nullptr, true},       {"STUDENTS", "STUDENT_ID", true},
        {"students", "first_name", true},  {"Students", "NO_SUCH_COLUMN", false},
        {"STUDENTS", "LOCKER", true},      {"students", nullptr, true},
        {"NO_SUCH_TABLE", nullptr, false}, {"NO_SUCH_TABLE", "STUDENT_ID", false},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(std::string(c.table) + "." + (c.column != nullptr ? c.column : "(table)"));
        EXPECT_EQ(c.column != nullptr ? db.FieldExists(c.table, c.column) : db.TableExists(c.table),
                  c.exists);
    }
    // One query for STUDENTS in any letter case, one for the table that is missing.
    const std::vector<std::string> expected = {
        "SELECT UPPER(table_name), UPPER(column_name) FROM all_tab_columns WHERE UPPER(table_name) IN "
        "(UPPER('STUDENTS'))",
        "SELECT UPPER(table_name), UPPER(column_name) FROM all_tab_columns WHERE UPPER(table_name) IN "
        "(UPPER('NO_SUCH_TABLE'))"};
    EXPECT_EQ(CatalogueQueries(db), expected);
    EXPECT_EQ(db.Messages(kProprietary).size(), expected.size() + std::size(checks));
}

TEST_F(AccessConnectionTest, TheRunsTablesComeInTheFirstCatalogueQuery)
{
    db.SetRunTables({"STUDENTS", "SCHOOLS", "NO_SUCH_TABLE", "it's"});
    ConnectReader();
    db.ClearLog();
    EXPECT_TRUE(db.FieldExists("SCHOOLS", "SCHOOL_YEAR"));
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    EXPECT_FALSE(db.TableExists("NO_SUCH_TABLE"));
    EXPECT_FALSE(db.FieldExists("STUDENTS", "SCHOOL_START_DATE"));
    // A table outside the list gets a query of its own.
    EXPECT_TRUE(db.TableExists("CALENDAR"));
    EXPECT_TRUE(db.FieldExists("CALENDAR", "CALENDAR_DATE"));
    const std::vector<std::string> expected = {
        "SELECT UPPER(table_name), UPPER(column_name) FROM all_tab_columns WHERE UPPER(table_name) IN "
        "(UPPER('STUDENTS'), UPPER('SCHOOLS'), UPPER('NO_SUCH_TABLE'), UPPER('it''s'))",
        "SELECT UPPER(table_name), UPPER(column_name) FROM all_tab_columns WHERE UPPER(table_name) IN "
        "(UPPER('CALENDAR'))"};
    EXPECT_EQ(CatalogueQueries(db), expected);
}

TEST_F(AccessConnectionTest, ColumnListsLastAsLongAsTheirSession)
{
    const auto backend = [this] {
        EXPECT_EQ(db.RunQuery("SELECT pg_backend_pid()"), 0);
        ODBCTable table("", "");
        ODBCField pid(&table, "", 0);
        EXPECT_TRUE(db.GetFirstRecord());
        const int value = db.GetInt(&pid);
        db.CloseQuery();
        return value;
    };
    ConnectReader();
    const int first = backend();
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    // Closed: no check is answered, from the list or otherwise.
    db.Disconnect();
    EXPECT_FALSE(db.IsConnected());
    EXPECT_THROW(db.TableExists("STUDENTS"), XException);
    EXPECT_THROW(db.FieldExists("STUDENTS", "STUDENT_ID"), XException);
    EXPECT_THROW(db.RunQuery("SELECT 1"), XException);
    // The same login again takes up the session kept aside, with its column lists.
    db.ClearLog();
    ConnectReader();
    EXPECT_TRUE(db.Logged(kDebug, "Taking up the session kept since the last disconnect."));
    EXPECT_TRUE(db.Logged(kDebug, "Connected to data source."));
    EXPECT_EQ(backend(), first);
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    EXPECT_TRUE(CatalogueQueries(db).empty());
    // Another login: a new session, whose lists are read anew.
    const TestServer& server = TestServer::Get();
    db.Connect(db.BuildConnectionString(server.Dsn(), server.AdminUser(), server.AdminPassword()));
    const int second = backend();
    EXPECT_NE(second, first);
    db.ClearLog();
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    EXPECT_EQ(CatalogueQueries(db).size(), 1u);
    // Reconnect, as after a lost connection, always opens a new session.
    db.Reconnect();
    EXPECT_NE(backend(), second);
    // Another kind asks its own catalogue (which this server lacks).
    db.ClearLog();
    db.SetDatabaseType(DBTypeMSSQL);
    EXPECT_THROW(db.TableExists("STUDENTS"), XException);
    ASSERT_EQ(CatalogueQueries(db).size(), 1u);
    EXPECT_EQ(CatalogueQueries(db).front().rfind("SELECT UPPER(sysobjects.name)", 0), 0u);
}

TEST_F(AccessConnectionTest, UnknownKindCatalogueChecksThrow)
{
    ConnectReader();
    db.SetDatabaseType(DBTypePostgres);
    for (const bool table : {true, false}) {
        try {
            table ? db.TableExists("STUDENTS") : db.FieldExists("STUDENTS", "STUDENT_ID");
            ADD_FAILURE() << "answered without a catalogue";
        } catch (const XException& error) {
            EXPECT_EQ(std::string(error.Text())
                          .rfind("The database catalogue could not be read to check the "
                                 "table STUDENTS: DB Type not defined for ",
                                 0),
                      0u)
                << error.Text();
        }
    }
}

// The probe for the database kind moves on from a catalogue its kind cannot read.
TEST_F(AccessConnectionTest, TheKindProbeAnswersFalseForACatalogueItCannotRead)
{
    const TestServer& server = TestServer::Get();
    db.SetDatabaseType(DBTypeMSSQL);
    EXPECT_FALSE(db.TableExistsOnConnection(
        db.BuildConnectionString(server.Dsn(), server.User(), server.Password()), "STUDENTS", false));
    EXPECT_FALSE(db.IsConnected());
}

TEST_F(AccessConnectionTest, MissingTablesAndFields)
{
    ConnectReader();
    // Optional: logged at Debug, nothing added.
    EXPECT_EQ(db.AddTable("NO_SUCH_TABLE", "x", false), nullptr);
    EXPECT_TRUE(db.Logged(kDebug, "Table does not exist : NO_SUCH_TABLE"));
    EXPECT_TRUE(db.Query().Tables().empty());
    ODBCTable* students = db.AddTable("STUDENTS", "s", true);
    ASSERT_NE(students, nullptr);
    EXPECT_EQ(db.FindField(students, "NO_SUCH_COLUMN", false), nullptr);
    EXPECT_TRUE(db.Logged(kDebug, "Field does not exist : NO_SUCH_COLUMN in table STUDENTS"));
    EXPECT_EQ(db.Query().FieldCounter(), 0);
    EXPECT_EQ(db.FindField(nullptr, "STUDENT_ID", false), nullptr);
    EXPECT_TRUE(db.Logged(kDebug, "Table was NULL when searching for: STUDENT_ID"));
    EXPECT_EQ(db.FindField(students, "STUDENT_ID", true)->index, 0);

    // Required: a Critical line, then the exception.
    const std::pair<std::function<void()>, const char*> required[] = {
        {[&] { db.AddTable("NO_SUCH_TABLE", "x", true); }, "Table does not exist : NO_SUCH_TABLE"},
        {[&] { db.FindField(students, "NO_SUCH_COLUMN", true); },
         "Required Field does not exist : NO_SUCH_COLUMN in table STUDENTS"},
        {[&] { db.FindField(nullptr, "STUDENT_ID", true); }, "Table was NULL when searching for: STUDENT_ID"},
    };
    for (const auto& [call, text] : required) {
        try {
            call();
            FAIL() << text;
        } catch (const XException& error) {
            EXPECT_STREQ(error.Text(), text);
        }
        EXPECT_TRUE(db.Logged(kCritical, text)) << text;
    }
    EXPECT_TRUE(db.Logged(kCritical, "Field does not exist : NO_SUCH_COLUMN in table STUDENTS"));
    EXPECT_EQ(db.Query().Tables().size(), 1u);
    EXPECT_EQ(db.Query().Fields().size(), 1u);
}

TEST_F(AccessConnectionTest, FieldChecksUseTheLogicalTableName)
{
    ConnectReader();
    ODBCTable* source =
        db.AddTable("SCHOOLS", "sc", true, "(SELECT * FROM SCHOOLS WHERE SCHOOL_CODE = '101')");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(db.FindField(source, "SCHOOL_YEAR", true), nullptr);
    ASSERT_TRUE(db.OpenTable(true));
    EXPECT_EQ(db.GetRecordCount(), 2);
}

TEST_F(AccessConnectionTest, LogSchemaListsColumnsAndRows)
{
    ConnectReader();
    ODBCTable* left = db.AddTable("SCHOOLS", "s", true);
    db.AddField(left, "SCHOOL_CODE");
    EXPECT_TRUE(db.LogSchema());
    EXPECT_TRUE(db.Logged(kInformational, "Logging Schema..."));
    EXPECT_TRUE(db.Logged(
        kInformational, "SELECT table_name as table_name, column_name as column_name FROM all_tab_columns "));
    EXPECT_TRUE(db.Logged(kInformational, "table_name - VarWChar"));
    EXPECT_TRUE(db.Logged(kInformational, "column_name - VarWChar"));
    EXPECT_TRUE(db.Logged(kProprietary, "STUDENTS::STUDENT_ID"));
    EXPECT_TRUE(db.Logged(kProprietary, "SCHOOLS::SCHOOL_END_DATE"));
    // It ends with CloseQuery: the declared query is gone too.
    EXPECT_TRUE(db.Query().Tables().empty());
    EXPECT_FALSE(db.GetFirstRecord());
}

class RunBracketTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(db.SetPDEFolder(folder.path()));
    }
    QTemporaryDir folder;
};

TEST_F(RunBracketTest, ConnectAndLogSchemaOnlyLogsTheSchemaWhenAsked)
{
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"TRUE", false}, {"", false}};
    for (const auto& [value, logged] : cases) {
        db.SetParameters({{QStringLiteral("logSchema"), QString::fromLatin1(value)}});
        db.ClearLog();
        db.ConnectAndLogSchema(ReaderString(), false);
        EXPECT_TRUE(db.IsConnected());
        EXPECT_TRUE(db.Logged(kInformational, "Starting PDE Writer"));
        EXPECT_EQ(db.Logged(kInformational, "Logging Schema..."), logged) << value;
    }
}

TEST_F(RunBracketTest, ConnectAndLogSchemaIgnoresASchemaFailure)
{
    db.SetParameters({{QStringLiteral("logSchema"), QStringLiteral("true")}});
    db.SetDatabaseType(DBTypeOracleODBC);
    const XString connection = ReaderString();
    db.SetDatabaseType(DBTypePostgres); // a kind without a schema query
    db.ConnectAndLogSchema(connection, true);
    EXPECT_TRUE(db.IsConnected());
    EXPECT_TRUE(db.KeepConnected());
}

TEST_F(RunBracketTest, ConnectAndLogSchemaPassesAConnectFailureOn)
{
    const TestServer& server = TestServer::Get();
    EXPECT_THROW(
        db.ConnectAndLogSchema(db.BuildConnectionString("NoSuchDataSource", server.User(), "x"), false),
        XException);
    EXPECT_FALSE(db.IsConnected());
}

TEST_F(RunBracketTest, ExportCompleteDisconnectsUnlessKept)
{
    for (bool keep : {false, true}) {
        db.ConnectAndLogSchema(ReaderString(), keep);
        db.ClearLog();
        db.progress.clear();
        db.progressIncrements.clear();
        db.ExportComplete();
        EXPECT_EQ(db.IsConnected(), keep);
        EXPECT_EQ(db.Logged(kDebug, "Disconnecting"), !keep);
        std::vector<std::string> expected = {"Finished Extraction", "Finishing Import"};
        if (!keep) {
            expected.push_back("Disconnecting");
        }
        for (const char* line : {"Saving Bridge Config", "Clearing Run Data", "Export complete.",
                                 "End Extract Log", "Extract Log Ended"}) {
            expected.push_back(line);
        }
        std::vector<std::string> ours;
        for (const LogLine& line : db.Log()) {
            if (std::find(expected.begin(), expected.end(), line.message) != expected.end()) {
                ours.push_back(line.message);
                EXPECT_EQ(line.method, "");
            }
        }
        EXPECT_EQ(ours, expected);
        EXPECT_TRUE(db.Logged(kProgress, "Export complete."));
        EXPECT_EQ(db.progressIncrements, std::vector<std::string>{"Export complete."});
        const std::vector<std::pair<std::string, int>> progress = {{"end_progress", -1},
                                                                   {"bridge_complete", -1}};
        EXPECT_EQ(db.progress, progress);
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("SchoolConfig.xml"))));
    }
}

} // namespace
