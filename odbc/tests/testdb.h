#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

// The private PostgreSQL server of the "rurizur_db" fixture: its login details come from the
// connection.env file the server script writes into the run folder, and the driver manager is
// pointed at the odbc.ini and odbcinst.ini beside it.
class TestDb
{
public:
    static const TestDb& Get()
    {
        static const TestDb instance;
        return instance;
    }

    bool Available() const { return !values_.empty(); }
    std::string Value(const std::string& key) const
    {
        const auto it = values_.find(key);
        return it == values_.end() ? std::string() : it->second;
    }
    std::string Dsn() const { return Value("RZ_TESTDB_DSN"); }
    std::string User() const { return Value("RZ_TESTDB_USER"); }
    std::string Password() const { return Value("RZ_TESTDB_PASSWORD"); }
    std::string AdminUser() const { return Value("RZ_TESTDB_ADMIN_USER"); }
    std::string AdminPassword() const { return Value("RZ_TESTDB_ADMIN_PASSWORD"); }

    // The ADO string the data-access layer builds for an MSSQL kind. BoolsAsChar=0 lets the
    // PostgreSQL driver report booleans as SQL bit columns, as SQL Server does.
    std::string AdoString(const std::string& user, const std::string& password) const
    {
        return "Provider=MSDASQL;Persist Security Info=False;Data Source=" + Dsn() + ";User ID=" + user +
               ";Password=" + password + ";BoolsAsChar=0;";
    }
    std::string ReaderString() const { return AdoString(User(), Password()); }
    std::string AdminString() const { return AdoString(AdminUser(), AdminPassword()); }

private:
    TestDb()
    {
        const std::string dir = RZ_TESTDB_DIR;
        std::ifstream in(dir + "/connection.env");
        std::string line;
        while (std::getline(in, line)) {
            const auto equals = line.find('=');
            if (equals != std::string::npos) {
                values_[line.substr(0, equals)] = line.substr(equals + 1);
            }
        }
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    }

    std::map<std::string, std::string> values_;
};

// Base of the tests that talk to the server.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TestDb::Get().Available())
            << "no test server: " << RZ_TESTDB_DIR << "/connection.env is missing (ctest fixture rurizur_db)";
    }
    const TestDb& Db() const { return TestDb::Get(); }
};
