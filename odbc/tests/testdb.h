#pragma once

#include "testdb/testdbenv.h"

#include <gtest/gtest.h>

#include <string>

// Base of the tests that talk to the server of the "rurizur_db" fixture.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Db().Available())
            << "no test server: " << Db().Folder() << "/connection.env is missing (ctest fixture rurizur_db)";
    }
    static const testdb::TestDbEnv& Db() { return testdb::TestDbEnv::Get(); }

    // The ADO string the data-access layer builds for an MSSQL kind. BoolsAsChar=0 lets the
    // PostgreSQL driver report booleans as SQL bit columns, as SQL Server does.
    static std::string AdoString(const std::string& user, const std::string& password)
    {
        return "Provider=MSDASQL;Persist Security Info=False;Data Source=" + Db().Dsn() + ";User ID=" + user +
               ";Password=" + password + ";BoolsAsChar=0;";
    }
    static std::string ReaderString() { return AdoString(Db().User(), Db().Password()); }
    static std::string AdminString() { return AdoString(Db().AdminUser(), Db().AdminPassword()); }
};
