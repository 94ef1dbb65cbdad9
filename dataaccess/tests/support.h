#pragma once

#include "dataaccess/odbcdataaccess.h"
#include "testdb/testdbenv.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

// One line the task logged.
struct LogLine
{
    int level;
    std::string message;
    std::string method;
};

// The data-access object as the engine would complete it: the only thing the engine adds that
// these tests need is the end-of-table hook. Every log line and progress signal is recorded.
class TestDataAccess : public ODBCDataAccess
{
public:
    explicit TestDataAccess(int databaseType = DBTypeOracleODBC, int accessFlags = 3);
    // The base destructors still log: stop recording before the record goes.
    ~TestDataAccess() override { QObject::disconnect(this, nullptr, nullptr, nullptr); }

    void EndOfTable() override { ++endOfTableCalls; }

    // Lines logged since construction or the last ClearLog.
    const std::vector<LogLine>& Log() const noexcept { return log_; }
    void ClearLog() { log_.clear(); }
    bool Logged(int level, const std::string& message, const std::string& method = std::string()) const;
    // The messages of one level, in order.
    std::vector<std::string> Messages(int level) const;
    // True when any logged text contains the needle.
    bool AnyLineContains(const std::string& needle) const;

    std::vector<std::string> progressIncrements;
    std::vector<std::pair<std::string, int>> progress;
    int endOfTableCalls = 0;

private:
    std::vector<LogLine> log_;
};

// The login details of the "rurizur_db" fixture's server, as XString.
class TestServer
{
public:
    static const TestServer& Get();

    bool Available() const { return testdb::TestDbEnv::Get().Available(); }
    XString Dsn() const { return Value(testdb::TestDbEnv::Get().Dsn()); }
    XString User() const { return Value(testdb::TestDbEnv::Get().User()); }
    XString Password() const { return Value(testdb::TestDbEnv::Get().Password()); }
    XString AdminUser() const { return Value(testdb::TestDbEnv::Get().AdminUser()); }
    XString AdminPassword() const { return Value(testdb::TestDbEnv::Get().AdminPassword()); }

private:
    static XString Value(const std::string& text) { return XString(text.c_str()); }
};

// Tests that talk to the server through the Oracle (ODBC) kind.
class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // The reader's connection string for the Oracle (ODBC) kind.
    XString ReaderString();
    void ConnectReader();

    TestDataAccess db;
};

// Pins the C locale for month names and number formatting.
void UseCLocale();
