#include "odbc/connectionstring.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char* ado;
    const char* odbc;
};

TEST(ConnectionStringTest, TranslatesAdoKeysToOdbcKeywords)
{
    const Case cases[] = {
        // The strings the data-access layer builds for its database kinds.
        {"Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;Database=SchoolDB;User "
         "ID=reader;",
         "DSN=SCHOOLDSN;DATABASE=SchoolDB;UID=reader;"},
        {"Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;User ID=reader;Password=secret;",
         "DSN=SCHOOLDSN;UID=reader;PWD=secret;"},
        {"Provider=MSDASQL;Persist Security Info=False;Data "
         "Source=SCHOOLDSN;Database=SchoolDB;Trusted_Connection=yes;",
         "DSN=SCHOOLDSN;DATABASE=SchoolDB;Trusted_Connection=yes;"},
        {"Data Source=ORA;User ID=;Password=;Persist Security Info=True;", "DSN=ORA;UID=;PWD=;"},
        // Keys in any case, blanks around keys and values, no closing ';'.
        {"data source = X ; user id= u ;PASSWORD=p", "DSN=X;UID=u;PWD=p;"},
        // A quoted value may hold ';' and quotes; ODBC gets it in braces.
        {"Data Source=X;Password=\"a;b\"\"c\";", "DSN=X;PWD={a;b\"c};"},
        {"Data Source=X;Password='x}y;';", "DSN=X;PWD={x}}y;};"},
        // Keywords the driver knows are passed on, ODBC strings in Extended Properties as they are.
        {"Data Source=X;BoolsAsChar=0", "DSN=X;BoolsAsChar=0;"},
        {"Provider=MSDASQL.1;Extended Properties=\"DSN=X;UID=u\"", "DSN=X;UID=u;"},
        // Empty segments and segments without a value carry nothing.
        {";;Data Source=X;;junk;", "DSN=X;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ado);
        const odbc::ConnectionString translated(c.ado);
        EXPECT_TRUE(translated.ProviderAvailable());
        EXPECT_EQ(translated.Odbc(), c.odbc);
    }
}

TEST(ConnectionStringTest, OnlyTheOdbcProviderExists)
{
    const struct
    {
        const char* ado;
        bool available;
    } cases[] = {
        {"Data Source=X;", true},
        {"Provider=MSDASQL;Data Source=X;", true},
        {"provider=msdasql.1;Data Source=X;", true},
        {"Provider=OraOLEDB.Oracle;Data Source=X;User ID=u;Password=p;Persist Security Info=True;", false},
        {"Provider=MSDAORA;Data Source=X;User ID=u;Password=p;Persist Security Info=True;", false},
        {"Provider=SQLOLEDB;Data Source=X;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ado);
        EXPECT_EQ(odbc::ConnectionString(c.ado).ProviderAvailable(), c.available);
    }
}

} // namespace
