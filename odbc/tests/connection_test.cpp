#include "odbc/connection.h"
#include "odbc/recordset.h"
#include "testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using odbc::ComError;
using odbc::Connection;
using odbc::Recordset;

class ConnectionTest : public DatabaseTest
{
protected:
    // Runs a query and returns the first column of its first row as a number.
    static int64_t Scalar(Connection& connection, const std::string& sql)
    {
        Recordset rs;
        rs.SetCursorLocation(odbc::adUseClient);
        rs.Open(sql, connection, odbc::adOpenStatic);
        return rs.GetFields().Item(0L).Value().Int();
    }

    // The COM error an Open throws.
    static ComError OpenFailure(Connection& connection, const std::string& adoString)
    {
        try {
            connection.Open(adoString);
        } catch (const ComError& error) {
            return error;
        }
        ADD_FAILURE() << "Open succeeded";
        return ComError(0, "", "");
    }
};

TEST_F(ConnectionTest, OpensAndClosesAgainAndAgain)
{
    Connection connection;
    connection.SetMode(odbc::adModeRead);
    connection.SetConnectionTimeout(100);
    connection.SetCommandTimeout(100);
    EXPECT_EQ(connection.State(), odbc::adStateClosed);
    for (int round = 0; round < 2; ++round) {
        connection.Open(ReaderString(), "", "", 0);
        EXPECT_EQ(connection.State(), odbc::adStateOpen);
        EXPECT_EQ(Scalar(connection, "SELECT 41 + 1"), 42);
        connection.Close();
        EXPECT_EQ(connection.State(), odbc::adStateClosed);
        connection.Close(); // closing a closed connection is harmless
    }
}

TEST_F(ConnectionTest, OpenOnAnOpenConnectionFailsAndKeepsItOpen)
{
    Connection connection;
    connection.Open(ReaderString());
    const ComError error = OpenFailure(connection, ReaderString());
    EXPECT_EQ(error.Error(), odbc::hr::kObjectOpen);
    EXPECT_EQ(error.Description(), "Operation is not allowed when the object is open.");
    EXPECT_EQ(connection.State(), odbc::adStateOpen);
    EXPECT_EQ(Scalar(connection, "SELECT 1"), 1);
}

TEST_F(ConnectionTest, MissingDataSourceNameReportsTheDriverManagerError)
{
    Connection connection;
    const ComError error = OpenFailure(
        connection, "Provider=MSDASQL;Persist Security Info=False;Data Source=NoSuchDsn;User ID=u;");
    EXPECT_EQ(error.Error(), odbc::hr::kFail);
    EXPECT_EQ(error.ErrorMessage(), "Unspecified error");
    EXPECT_NE(error.Description().find("Data source name not found"), std::string::npos)
        << error.Description();
    ASSERT_EQ(connection.GetErrors().size(), 1u);
    const odbc::Error& entry = connection.GetErrors().front();
    EXPECT_EQ(entry.sqlState, "IM002");
    EXPECT_EQ(entry.number, 0);
    EXPECT_EQ(entry.description, error.Description());
    EXPECT_EQ(error.ErrorRecords().size(), 1u);
    EXPECT_EQ(connection.State(), odbc::adStateClosed);
}

TEST_F(ConnectionTest, WrongPasswordFailsWithoutRepeatingThePassword)
{
    const std::string wrong = "Wr0ng-Secret";
    Connection connection;
    const ComError error = OpenFailure(connection, AdoString(Db().User(), wrong));
    EXPECT_EQ(error.Error(), odbc::hr::kFail);
    EXPECT_NE(error.Description().find("password authentication failed"), std::string::npos)
        << error.Description();
    ASSERT_FALSE(connection.GetErrors().empty());
    for (const odbc::Error& entry : connection.GetErrors()) {
        EXPECT_EQ(entry.description.find(wrong), std::string::npos);
        EXPECT_EQ(entry.source, odbc::kProviderSource);
    }
    EXPECT_EQ(connection.State(), odbc::adStateClosed);
    // The same object connects once the login is right.
    connection.Open(ReaderString());
    EXPECT_EQ(connection.State(), odbc::adStateOpen);
}

TEST_F(ConnectionTest, OleDbProvidersAreMissing)
{
    for (const char* provider : {"OraOLEDB.Oracle", "MSDAORA", "SQLOLEDB"}) {
        SCOPED_TRACE(provider);
        Connection connection;
        const ComError error =
            OpenFailure(connection, std::string("Provider=") + provider + ";Data Source=" + Db().Dsn() +
                                        ";User ID=" + Db().User() + ";Password=" + Db().Password() +
                                        ";Persist Security Info=True;");
        EXPECT_EQ(static_cast<uint32_t>(error.Error()), 0x800A0E7Au);
        EXPECT_EQ(error.Source(), "ADODB.Connection");
        EXPECT_EQ(error.Description(), "Provider cannot be found. It may not be properly installed.");
        EXPECT_EQ(error.ErrorMessage(), "Unknown error 0x800A0E7A");
        ASSERT_EQ(connection.GetErrors().size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(connection.GetErrors().front().number), 0x800A0E7Au);
        EXPECT_EQ(connection.GetErrors().front().description, error.Description());
        EXPECT_EQ(connection.State(), odbc::adStateClosed);
    }
}

TEST_F(ConnectionTest, ReadOnlyModeRefusesWrites)
{
    // The administrator may write: only the mode stands in the way.
    Connection writable;
    writable.Open(AdminString());
    Recordset created;
    EXPECT_NO_THROW(created.Open("CREATE TEMPORARY TABLE scratch (a INTEGER)", writable));

    Connection readOnly;
    readOnly.SetMode(odbc::adModeRead);
    readOnly.Open(AdminString());
    EXPECT_EQ(readOnly.Mode(), odbc::adModeRead);
    Recordset refused;
    try {
        refused.Open("CREATE TEMPORARY TABLE scratch (a INTEGER)", readOnly);
        FAIL() << "the write was accepted";
    } catch (const ComError& error) {
        EXPECT_NE(error.Description().find("read-only transaction"), std::string::npos)
            << error.Description();
        ASSERT_FALSE(readOnly.GetErrors().empty());
        EXPECT_EQ(readOnly.GetErrors().front().sqlState, "25006");
    }
    EXPECT_EQ(Scalar(readOnly, "SELECT 7"), 7);
}

TEST_F(ConnectionTest, CommandTimeoutEndsALongQuery)
{
    Connection connection;
    connection.SetCommandTimeout(1);
    connection.Open(ReaderString());
    const auto start = std::chrono::steady_clock::now();
    try {
        Scalar(connection, "SELECT 1 FROM pg_sleep(20)");
        FAIL() << "the query was not stopped";
    } catch (const ComError& error) {
        EXPECT_EQ(error.Error(), odbc::hr::kAbortLimitReached) << error.Description();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The connection is still usable.
    EXPECT_EQ(Scalar(connection, "SELECT 3"), 3);
}

// The statements the server logged for a login since a point of its log file: the text after
// "statement: " or "execute ...: " of each line of that login.
std::vector<std::string> LoggedStatements(const std::string& logFile, std::streamoff from,
                                          const std::string& user)
{
    std::ifstream log(logFile);
    log.seekg(from);
    std::vector<std::string> statements;
    for (std::string line; std::getline(log, line);) {
        if (line.find(" " + user + "@") == std::string::npos) {
            continue;
        }
        for (const char* marker : {"LOG:  statement: ", "LOG:  execute "}) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos) {
                statements.push_back(line.substr(at + std::strlen(marker)));
            }
        }
    }
    return statements;
}

// A login of one test's own whose statements the server logs, removed again at the end, and the
// admin session that made it.
class LoggedLogin
{
public:
    // `admin`: the admin's connection string; `logFile`: the server's log.
    LoggedLogin(const std::string& name, std::string password, const std::string& admin, std::string logFile)
        : user_(name + "_" + std::to_string(getpid())), password_(std::move(password)),
          logFile_(std::move(logFile))
    {
        admin_.Open(admin);
        AdminRun("CREATE ROLE " + user_ + " LOGIN PASSWORD '" + password_ + "'");
        AdminRun("ALTER ROLE " + user_ + " SET log_statement = 'all'");
        std::ifstream sizeOf(logFile_, std::ios::ate);
        from_ = sizeOf.tellg();
    }
    ~LoggedLogin()
    {
        try {
            AdminRun("DROP ROLE " + user_);
        } catch (const ComError& error) {
            ADD_FAILURE() << "the login " << user_ << " stays: " << error.Description();
        }
    }
    LoggedLogin(const LoggedLogin&) = delete;
    LoggedLogin& operator=(const LoggedLogin&) = delete;

    const std::string& User() const noexcept { return user_; }
    const std::string& Password() const noexcept { return password_; }
    void AdminRun(const std::string& sql)
    {
        Recordset rs;
        rs.Open(sql, admin_);
    }
    // The login's statements since it was made, once the last one holds `last` (the server's log
    // collector writes a moment later).
    std::vector<std::string> Statements(const std::string& last) const
    {
        std::vector<std::string> statements;
        for (int wait = 0; wait < 50; ++wait) {
            statements = LoggedStatements(logFile_, from_, user_);
            if (!statements.empty() && statements.back().find(last) != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return statements;
    }

private:
    std::string user_;
    std::string password_;
    std::string logFile_;
    std::streamoff from_ = 0;
    Connection admin_;
};

TEST_F(ConnectionTest, TheSessionCarriesTheQueryTimeOutInsteadOfEveryStatement)
{
    LoggedLogin login("rz_timeout_probe", "probe-password-1", AdminString(),
                      Db().Value("RZ_TESTDB_SERVER_LOG"));
    {
        Connection probe;
        probe.SetMode(odbc::adModeRead);
        probe.SetCommandTimeout(100);
        probe.Open(AdoString(login.User(), login.Password()));
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(Scalar(probe, "SELECT 40 + " + std::to_string(round)), 40 + round);
        }
        EXPECT_EQ(Scalar(probe, "SELECT setting::int FROM pg_settings WHERE name = 'statement_timeout'"),
                  100000);
    }
    const std::vector<std::string> statements = login.Statements("pg_settings");
    int timeouts = 0;
    int queries = 0;
    for (const std::string& statement : statements) {
        timeouts += statement.find("statement_timeout = ") != std::string::npos ? 1 : 0;
        queries += statement.find("SELECT 4") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(queries, 3);
    // One setting when the session opens, together with the read-only one; none per statement.
    EXPECT_EQ(timeouts, 1);
    EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [](const std::string& statement) {
        return statement.find("READ ONLY; SET statement_timeout = 100000") != std::string::npos;
    }));
}

TEST_F(ConnectionTest, DescribingATablesColumnsAsksTheServerNothingMore)
{
    // A login whose statements the server logs, and a table of its own holding each type family
    // whose description psqlODBC would read from the catalogue.
    LoggedLogin login("rz_describe_probe", "probe-password-2", AdminString(),
                      Db().Value("RZ_TESTDB_SERVER_LOG"));
    const std::string user = login.User();
    const std::string table = "public.rz_describe_probe_" + std::to_string(getpid());
    const auto adminRun = [&](const std::string& sql) { login.AdminRun(sql); };
    adminRun("CREATE TABLE " + table +
             " (born DATE, enrolled TIMESTAMP, enrolled_whole TIMESTAMP(0), starts TIME, starts_ms TIME(3),"
             " fee MONEY, amount NUMERIC(6,2), name VARCHAR(20), code CHAR(3), note TEXT, grade INTEGER)");
    adminRun("INSERT INTO " + table +
             " VALUES ('2024-09-01', '2024-09-01 12:00:00', '2024-09-01 18:00:00', '06:00:00', '12:00:00.5',"
             " 12.5, 2.25, 'Zo', 'abc', 'long', 7)");
    adminRun("GRANT USAGE ON SCHEMA public TO " + user);
    adminRun("GRANT SELECT ON " + table + " TO " + user);
    std::vector<odbc::DataTypeEnum> types[2];
    std::vector<odbc::Variant> values[2];
    {
        Connection probe;
        probe.SetMode(odbc::adModeRead);
        probe.Open(AdoString(login.User(), login.Password()));
        for (const bool readOnce : {false, true}) {
            Recordset rs;
            if (!readOnce) {
                rs.SetCursorLocation(odbc::adUseClient);
            }
            rs.Open("SELECT * FROM " + table, probe, readOnce ? odbc::adOpenForwardOnly : odbc::adOpenStatic);
            const odbc::Fields fields = rs.GetFields();
            for (long c = 0; c < fields.Count(); ++c) {
                types[readOnce].push_back(fields.Item(c).Type());
                values[readOnce].push_back(fields.Item(c).Value());
            }
        }
        EXPECT_EQ(Scalar(probe, "SELECT 43"), 43);
    }
    const std::vector<std::string> statements = login.Statements("SELECT 43");
    adminRun("DROP TABLE " + table);
    adminRun("REVOKE USAGE ON SCHEMA public FROM " + user);
    ASSERT_FALSE(statements.empty());
    for (const std::string& statement : statements) {
        EXPECT_EQ(statement.find("pg_catalog"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("attname"), std::string::npos) << statement;
    }
    using odbc::Variant;
    const std::vector<odbc::DataTypeEnum> expectedTypes = {
        odbc::adDBDate, odbc::adDBTimeStamp,  odbc::adDBTimeStamp, odbc::adDBTime,
        odbc::adDBTime, odbc::adCurrency,     odbc::adNumeric,     odbc::adVarWChar,
        odbc::adWChar,  odbc::adLongVarWChar, odbc::adInteger};
    for (const bool readOnce : {false, true}) {
        SCOPED_TRACE(readOnce ? "read once" : "client-side");
        EXPECT_EQ(types[readOnce], expectedTypes);
        ASSERT_EQ(values[readOnce].size(), expectedTypes.size());
        EXPECT_EQ(values[readOnce][0], Variant::Date(45536.0));
        EXPECT_EQ(values[readOnce][1], Variant::Date(45536.5));
        EXPECT_EQ(values[readOnce][2], Variant::Date(45536.75));
        EXPECT_EQ(values[readOnce][3], Variant::Date(0.25));
        EXPECT_EQ(values[readOnce][5], Variant::Currency(125000));
        EXPECT_EQ(values[readOnce][7], Variant::Text("Zo"));
        EXPECT_EQ(values[readOnce][10], Variant::I4(7));
    }
}

TEST_F(ConnectionTest, ReconnectsAfterTheServerEndedTheSession)
{
    Connection connection;
    connection.SetMode(odbc::adModeRead);
    connection.Open(ReaderString());
    const int64_t pid = Scalar(connection, "SELECT pg_backend_pid()");

    Connection admin;
    admin.Open(AdminString());
    EXPECT_EQ(
        Scalar(admin, "SELECT CASE WHEN pg_terminate_backend(" + std::to_string(pid) + ") THEN 1 ELSE 0 END"),
        1);

    // The lost session shows on the next query, as an error, not as a crash or a hang.
    EXPECT_THROW(Scalar(connection, "SELECT 1"), ComError);
    EXPECT_FALSE(connection.GetErrors().empty());

    connection.Close();
    EXPECT_EQ(connection.State(), odbc::adStateClosed);
    connection.Open(ReaderString());
    EXPECT_NE(Scalar(connection, "SELECT pg_backend_pid()"), pid);
    // Still read-only after the reconnect.
    EXPECT_EQ(Scalar(connection,
                     "SELECT CASE WHEN current_setting('transaction_read_only') = 'on' THEN 1 ELSE 0 END"),
              1);
}

TEST_F(ConnectionTest, LoginTimeoutBoundsTheWaitForAServerThatNeverAnswers)
{
    // A loopback socket that takes connections into its backlog but never speaks.
    struct Socket
    {
        int fd;
        ~Socket()
        {
            if (fd >= 0) {
                close(fd);
            }
        }
    } owned{socket(AF_INET, SOCK_STREAM, 0)};
    const int listener = owned.fd;
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    Connection connection;
    connection.SetConnectionTimeout(2);
    const auto start = std::chrono::steady_clock::now();
    const ComError error = OpenFailure(
        connection, "Driver=PostgreSQL Unicode;Servername=127.0.0.1;Port=" + std::to_string(port) +
                        ";Database=none;User ID=u;Password=p;SSLmode=disable;");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error.Error(), odbc::hr::kFail);
    EXPECT_FALSE(connection.GetErrors().empty());
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(connection.State(), odbc::adStateClosed);
}

TEST_F(ConnectionTest, QueryOnAClosedConnectionFails)
{
    Connection connection;
    Recordset rs;
    try {
        rs.Open("SELECT 1", connection);
        FAIL() << "ran without a connection";
    } catch (const ComError& error) {
        EXPECT_EQ(error.Error(), odbc::hr::kObjectClosed);
    }
    EXPECT_EQ(rs.State(), odbc::adStateClosed);
}

} // namespace
