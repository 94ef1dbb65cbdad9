/*
 * Test helpers for the data-access layer. TestDataAccess records every log line, progress signal
 * and end-of-table call of an ODBCDataAccess so that tests can query them afterwards. TestServer
 * hands out the fixture's login details. ServerTest::SetUp pins the C locale and fills in the data
 * source, user and password before each test, and ConnectReader connects with those details.
 */
#include "dataaccess/tests/support.h"

#include "foundation/xdatetime.h"

#include <clocale>

TestDataAccess::TestDataAccess(int databaseType, int accessFlags) : ODBCDataAccess(accessFlags, databaseType)
{
    // Each lambda appends to a member of this object, which is why the destructor disconnects them
    // before the members go.
    QObject::connect(this, &AppTaskBase::writeLog,
                     [this](int level, const QString& message, const QString& method) {
                         log_.push_back({level, message.toStdString(), method.toStdString()});
                     });
    QObject::connect(this, &AppTaskBase::writeProgressIncrement,
                     [this](const QString& message) { progressIncrements.push_back(message.toStdString()); });
    QObject::connect(this, &AppTaskBase::writeProgress, [this](const QString& type, int total) {
        progress.emplace_back(type.toStdString(), total);
    });
}

// Every field must match exactly; an empty method matches only lines logged with an empty method,
// not any method.
bool TestDataAccess::Logged(int level, const std::string& message, const std::string& method) const
{
    for (const LogLine& line : log_) {
        if (line.level == level && line.message == message && line.method == method) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> TestDataAccess::Messages(int level) const
{
    std::vector<std::string> result;
    for (const LogLine& line : log_) {
        if (line.level == level) {
            result.push_back(line.message);
        }
    }
    return result;
}

bool TestDataAccess::AnyLineContains(const std::string& needle) const
{
    for (const LogLine& line : log_) {
        // Only the message text is searched, not the method.
        if (line.message.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

const TestServer& TestServer::Get()
{
    // Built once, on the first call; every accessor still reads the environment afresh each time.
    static const TestServer server;
    return server;
}

void ServerTest::SetUp()
{
    UseCLocale();
    // A fatal assertion in SetUp stops the test before its body runs, so no server test goes on
    // without connection details.
    ASSERT_TRUE(TestServer::Get().Available()) << "no test server: " << testdb::TestDbEnv::Get().Folder()
                                               << "/connection.env is missing (ctest fixture rurizur_db)";
    db.SetDataSource(TestServer::Get().Dsn());
    db.SetUser(TestServer::Get().User());
    db.SetPassword(TestServer::Get().Password());
}

XString ServerTest::ReaderString()
{
    const TestServer& server = TestServer::Get();
    return db.BuildConnectionString(server.Dsn(), server.User(), server.Password());
}

void ServerTest::ConnectReader()
{
    db.Connect(ReaderString());
    ASSERT_TRUE(db.IsConnected());
}

void UseCLocale()
{
    std::setlocale(LC_ALL, "C");
    XDateLocale::Load();
}
