// Running declared queries on the test server: OpenTable, navigation, counts, values, query
// errors and the reconnect after the server ends the session.
#include "dataaccess/tests/support.h"

#include "foundation/xexception.h"

namespace {

// Log levels as Logged and Messages compare them. The SQL text and the run details are logged at
// kProprietary, failures of the query at kCritical.
constexpr int kDebug = 8;
constexpr int kInformational = 7;
constexpr int kCritical = 2;
constexpr int kProprietary = 9;

// Each test starts connected as the reader with a "Schools" declaration open and no output file.
// ServerTest::SetUp must run first, since it prepares db and the server.
class AccessQueryTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ConnectReader();
        db.StartTableQuery("Schools", "", false);
    }

    // SCHOOLS of one school, oldest year first.
    void DeclareSchools(const char* school)
    {
        // Declares SCHOOLS under the alias "school" with four required fields. It filters on the
        // code as quoted text and orders by start date ascending (false adds no DESC, as the
        // logged SQL shows). School 101 has two rows, 2024-25 then 2025-26.
        ODBCTable* t = db.AddTable("SCHOOLS", "school", true);
        year = db.FindField(t, "SCHOOL_YEAR", true);
        start = db.FindField(t, "SCHOOL_START_DATE", true);
        code = db.FindField(t, "SCHOOL_CODE", true);
        name = db.FindField(t, "SCHOOL_NAME", true);
        db.AddCondition("AND", code, "=", SqlValue::Text(school));
        db.AddOrder(start, false);
    }

    // Null until DeclareSchools sets them.
    ODBCField* year = nullptr;
    ODBCField* start = nullptr;
    ODBCField* code = nullptr;
    ODBCField* name = nullptr;
};

TEST_F(AccessQueryTest, OpenTableRunsTheDeclaredQuery)
{
    DeclareSchools("101");
    // Clears the log, so the first and last debug messages checked below are those of OpenTable.
    db.ClearLog();
    ASSERT_TRUE(db.OpenTable(true));
    const std::vector<std::string> debug = db.Messages(kDebug);
    EXPECT_EQ(debug.front(), "Opening Schools table/query.");
    EXPECT_EQ(db.Log().front().method, "DataAccessBase::OpenTable");
    EXPECT_TRUE(db.Logged(kDebug, "Running Query", "ODBCDataAccess::RunQuery"));
    // The logged SQL is compared exactly, including the two spaces between the alias and WHERE.
    EXPECT_TRUE(db.Logged(kProprietary,
                          "SELECT school.SCHOOL_YEAR, school.SCHOOL_START_DATE, school.SCHOOL_CODE, "
                          "school.SCHOOL_NAME FROM SCHOOLS school  WHERE school.SCHOOL_CODE = '101' "
                          "ORDER BY school.SCHOOL_START_DATE"));
    EXPECT_TRUE(db.Logged(kDebug, "Ran query"));
    EXPECT_TRUE(db.Logged(kDebug, "GetRecordCount: Driver supports RecordCount"));
    EXPECT_TRUE(db.Logged(kDebug, "GetRecordCount: Found Record Count of 2"));
    EXPECT_EQ(debug.back(), "Opened Schools table/query.");

    ASSERT_TRUE(db.GetFirstRecord());
    EXPECT_EQ(db.GetText(year).Std(), "2024-25");
    EXPECT_EQ(db.GetString(code).Std(), "101");
    // GetInt converts the code text "101" to 101.
    EXPECT_EQ(db.GetInt(code), 101);
    EXPECT_EQ(db.GetDate(start), XDate::FromYMD(2024, 9, 2));
    EXPECT_EQ(db.GetDateTime(start), XDateTime(XDate::FromYMD(2024, 9, 2), XTime(0)));
    // A date column reads as text in the same "yyyy/mm/dd h:mm:ss" form as a Date variant, with
    // the hour unpadded.
    EXPECT_EQ(db.GetText(start).Std(), "2024/09/02 0:00:00");
    EXPECT_EQ(db.GetText(name).Std(), "Rurizur High School");
    ASSERT_TRUE(db.GetNextRecord());
    EXPECT_EQ(db.GetText(year).Std(), "2025-26");
    EXPECT_FALSE(db.GetNextRecord());
    // Past the end, further GetNextRecord calls keep returning false rather than throwing.
    EXPECT_FALSE(db.GetNextRecord());
    // Back to the start.
    ASSERT_TRUE(db.GetFirstRecord());
    EXPECT_EQ(db.GetText(year).Std(), "2024-25");
}

// OpenTable(false) does not run the query: it logs the skip and returns false. With no record set
// the count is -1.
TEST_F(AccessQueryTest, OpenTableWithoutRunSkips)
{
    DeclareSchools("101");
    db.ClearLog();
    EXPECT_FALSE(db.OpenTable(false));
    EXPECT_TRUE(db.Logged(kInformational, "Open table Schools failed, skipping."));
    EXPECT_FALSE(db.Logged(kDebug, "Running Query", "ODBCDataAccess::RunQuery"));
    EXPECT_FALSE(db.GetFirstRecord());
    EXPECT_EQ(db.GetRecordCount(), -1);
}

// The thrown text wraps the query failure: "Failed with error [" + the RunQuery text + "] while
// parsing query: " + the SQL. The SQL ends in a space after the alias. The column name appears in
// lowercase as the server reports it. The same text is logged at kCritical.
TEST_F(AccessQueryTest, QueryErrorNamesTheErrorAndTheSQL)
{
    ODBCTable* t = db.AddTable("SCHOOLS", "school", true);
    db.AddField(t, "NO_SUCH_COLUMN");
    const std::string sql = "SELECT school.NO_SUCH_COLUMN FROM SCHOOLS school ";
    std::string text;
    try {
        db.OpenTable(true);
        FAIL();
    } catch (const XException& error) {
        text = error.Text();
    }
    const std::string head = "Failed with error [While executing query: Error number: ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find("no_such_column"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("] while parsing query: " + sql)) << text;
    EXPECT_TRUE(db.Logged(kCritical, text));
    bool loggedRun = false;
    for (const LogLine& line : db.Log()) {
        // rfind(prefix, 0) == 0 is a starts-with test: the run must be logged as "RunQuery: While
        // executing: " + the SQL + ", ".
        loggedRun |= line.level == kProprietary &&
                     line.message.rfind("RunQuery: While executing: " + sql + ", ", 0) == 0;
    }
    EXPECT_TRUE(loggedRun);
}

// RunQuery itself throws. A short failure keeps its COM block and stays under 1024 characters. The
// 1500-character value repeated in the server's message pushes the text over, and it is cut to
// exactly 1024 characters.
TEST_F(AccessQueryTest, RunQueryThrowsOtherFailuresCutAt1024Characters)
{
    // The server repeats the bad value in its message: a long one makes the text overflow.
    const std::string longValue(1500, 'x');
    const struct
    {
        std::string sql;
        bool cut;
    } cases[] = {
        {"SELECT FROM WHERE", false},
        {"SELECT CAST('" + longValue + "' AS INTEGER)", true},
    };
    for (const auto& c : cases) {
        try {
            db.RunQuery(c.sql.c_str());
            ADD_FAILURE() << c.sql;
        } catch (const XException& error) {
            const std::string text = error.Text();
            EXPECT_EQ(text.rfind("While executing query: Error number: ", 0), 0u) << text;
            if (c.cut) {
                EXPECT_EQ(text.size(), 1024u);
            } else {
                EXPECT_LT(text.size(), 1024u);
                EXPECT_NE(text.find("\r\nCOM Error Code = "), std::string::npos) << text;
            }
        }
    }
}

// School 999 has no rows: the count is 0, not -1, and both navigation calls return false. Reading
// a field with no row throws rather than returning empty.
TEST_F(AccessQueryTest, EmptyResult)
{
    DeclareSchools("999");
    ASSERT_TRUE(db.OpenTable(true));
    EXPECT_TRUE(db.Logged(kDebug, "GetRecordCount: Found Record Count of 0"));
    EXPECT_EQ(db.GetRecordCount(), 0);
    EXPECT_FALSE(db.GetFirstRecord());
    EXPECT_FALSE(db.GetNextRecord());
    // There is no row to read from.
    EXPECT_THROW(db.GetText(year), XException);
}

// Before any query: navigation is false, and the count is -1 without a log line. A null field
// reads as empty text and a none date without throwing.
TEST_F(AccessQueryTest, NoRecordSet)
{
    EXPECT_FALSE(db.GetFirstRecord());
    EXPECT_FALSE(db.GetNextRecord());
    db.ClearLog();
    EXPECT_EQ(db.GetRecordCount(), -1);
    EXPECT_TRUE(db.Log().empty());
    EXPECT_EQ(db.GetText(nullptr).Std(), "");
    EXPECT_TRUE(db.GetDate(nullptr).IsNone());
}

// The expected count comes from a COUNT(*) read through a field at select position 0. The count
// OpenTable reports must then match the number of rows walked from first to last.
TEST_F(AccessQueryTest, CountingWalksEveryRow)
{
    ODBCTable counter("T", "t");
    ODBCField countField(&counter, "n", 0);
    ASSERT_EQ(db.RunQuery("SELECT COUNT(*) FROM BUS_STOPS"), 0);
    ASSERT_TRUE(db.GetFirstRecord());
    const int expected = db.GetInt(&countField);
    ASSERT_GT(expected, 1);
    ODBCTable* t = db.AddTable("BUS_STOPS", "stop", false);
    ASSERT_NE(t, nullptr);
    db.FindField(t, "BUS_STOP_CODE", true);
    ASSERT_TRUE(db.OpenTable(true));
    const int count = db.GetRecordCount();
    EXPECT_EQ(count, expected);
    int walked = 0;
    for (bool more = db.GetFirstRecord(); more; more = db.GetNextRecord()) {
        ++walked;
    }
    EXPECT_EQ(walked, count);
}

// With read once, GetRecordCount does not count and returns -1. Rows still arrive in order. In the
// second case the division fails at g = 15000, which lies in the second fetch (rows 8193 to
// 16384), so the walk ends after 8192 rows without an exception and ReadFailed reports it.
TEST_F(AccessQueryTest, ReadOnceIsNotCountedAndTellsARead)
{
    // The test server's data source reads through a server cursor of 8192 rows a fetch: the
    // division of the second case fails in the second fetch, after the first rows were read.
    const struct
    {
        const char* sql;
        int rows;
        bool failed;
    } cases[] = {
        {"SELECT g FROM generate_series(1, 20000) AS g", 20000, false},
        {"SELECT g, 10 / (15000 - g) AS q FROM generate_series(1, 20000) AS g", 8192, true},
    };
    ODBCTable table("T", "t");
    ODBCField g(&table, "g", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Read once must be set before the query runs, and it is reset after each case.
        db.SetReadOnce(true);
        ASSERT_EQ(db.RunQuery(c.sql), 0);
        db.ClearLog();
        EXPECT_EQ(db.GetRecordCount(), -1);
        EXPECT_TRUE(db.Logged(kDebug, "GetRecordCount: Rows read once are not counted."));
        int rows = 0;
        for (bool more = db.GetFirstRecord(); more; more = db.GetNextRecord()) {
            // Each row's g must equal the running count, so no row is skipped or repeated.
            ASSERT_EQ(db.GetInt(&g), ++rows);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(db.ReadFailed(), c.failed);
        db.SetReadOnce(false);
    }
    // The next query is read whole again, and counted.
    ASSERT_EQ(db.RunQuery("SELECT g FROM generate_series(1, 3) AS g"), 0);
    EXPECT_FALSE(db.ReadFailed());
    EXPECT_EQ(db.GetRecordCount(), 3);
}

TEST_F(AccessQueryTest, NoCatalogueCheckWhileAQueryIsReadOnce)
{
    // A query read once has pending results until it is closed. SQL Server's drivers serve one
    // statement with pending results per connection, and the connection keeps that rule (the
    // suite holds every driver to it): a catalogue check meanwhile is refused and throws, and the
    // rows go on where they were.
    DeclareSchools("102");
    db.SetReadOnce(true);
    ASSERT_TRUE(db.OpenTable(true));
    ASSERT_TRUE(db.GetFirstRecord());
    // The refused check throws, and the driver's busy message reaches the log, while the read-once
    // rows stay where they were.
    EXPECT_THROW(db.TableExists("STUDENTS"), XException);
    EXPECT_TRUE(db.AnyLineContains("Connection is busy with results for another command"));
    EXPECT_EQ(db.GetText(year).Std(), "2024-25");
    ASSERT_TRUE(db.GetNextRecord());
    EXPECT_EQ(db.GetText(year).Std(), "2025-26");
    EXPECT_FALSE(db.GetNextRecord());
    EXPECT_FALSE(db.ReadFailed());
    // Closed, the query holds the connection no more.
    db.CloseQuery();
    db.SetReadOnce(false);
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    EXPECT_TRUE(db.FieldExists("STUDENTS", "STUDENT_ID"));
    EXPECT_FALSE(db.FieldExists("STUDENTS", "NOPE"));
}

// With a query read whole, catalogue checks run while it is open and leave the second row current.
TEST_F(AccessQueryTest, CatalogueChecksLeaveTheOpenQueryWhereItWas)
{
    DeclareSchools("102");
    ASSERT_TRUE(db.OpenTable(true));
    ASSERT_TRUE(db.GetFirstRecord());
    ASSERT_TRUE(db.GetNextRecord());
    EXPECT_TRUE(db.TableExists("STUDENTS"));
    EXPECT_FALSE(db.FieldExists("STUDENTS", "NOPE"));
    EXPECT_EQ(db.GetText(year).Std(), "2025-26");
    EXPECT_FALSE(db.GetNextRecord());
}

TEST_F(AccessQueryTest, ValuesOfEveryKind)
{
    // One row of typed values; the fields address the select list by position.
    const char* columns[] = {
        "CAST(2.50 AS float8)",
        "CAST(3.0 AS float8)",
        "CAST(0.00001 AS float8)",
        "CAST(-100 AS int4)",
        "CAST(-100 AS int2)",
        "CAST(-100 AS int8)",
        "CAST(-12.3450 AS numeric(9,4))",
        "CAST(NULL AS varchar(5))",
        "CAST('  a\tb  ' AS varchar(20))",
        "CAST('N' AS varchar(2))",
        "CAST('0' AS varchar(2))",
        "CAST('-12' AS varchar(5))",
        "CAST('1.5' AS varchar(5))",
        "CAST('1.2.3' AS varchar(5))",
        "CAST(42.5 AS money)",
        "DATE '1900-01-01'",
        "TIMESTAMP '2024-09-01 13:45:30'",
        "CAST(NULL AS date)",
    };
    // Joins the column expressions with ", " only between them, giving one SELECT with no FROM.
    XString sql = "SELECT ";
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        sql += i == 0 ? "" : ", ";
        sql += columns[i];
    }
    ASSERT_EQ(db.RunQuery(sql), 0);
    ASSERT_TRUE(db.GetFirstRecord());
    ODBCTable table("T", "t");
    std::vector<std::unique_ptr<ODBCField>> f;
    // The name "c" is not used to find the column. Each field reads the select-list entry at index
    // i.
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        f.push_back(std::make_unique<ODBCField>(&table, "c", static_cast<int>(i)));
    }
    // float8 reads as text with trailing zeros dropped, and 0.00001 as "0", while GetDouble keeps
    // the full value.
    EXPECT_EQ(db.GetText(f[0].get()).Std(), "2.5");
    EXPECT_EQ(db.GetText(f[1].get()).Std(), "3");
    EXPECT_EQ(db.GetText(f[2].get()).Std(), "0");
    EXPECT_DOUBLE_EQ(db.GetDouble(f[2].get()), 0.00001);
    for (int i : {3, 4, 5}) {
        EXPECT_EQ(db.GetText(f[i].get()).Std(), "-100") << columns[i];
        EXPECT_EQ(db.GetInt(f[i].get()), -100) << columns[i];
        EXPECT_TRUE(db.GetBool(f[i].get()));
    }
    // numeric(9,4) drops its trailing zero in text and truncates toward zero as an integer.
    EXPECT_EQ(db.GetText(f[6].get()).Std(), "-12.345");
    EXPECT_EQ(db.GetInt(f[6].get()), -12);
    // A NULL varchar reads as empty text, 0, false and no date.
    EXPECT_EQ(db.GetText(f[7].get()).Std(), "");
    EXPECT_EQ(db.GetInt(f[7].get()), 0);
    EXPECT_FALSE(db.GetBool(f[7].get()));
    EXPECT_TRUE(db.GetDate(f[7].get()).IsNone());
    // GetString trims and removes the TAB, while GetText returns the value unchanged.
    EXPECT_EQ(db.GetString(f[8].get()).Std(), "ab");
    EXPECT_EQ(db.GetText(f[8].get()).Std(), "  a\tb  ");
    EXPECT_TRUE(db.GetBool(f[9].get()));
    EXPECT_FALSE(db.GetBool(f[10].get()));
    // As with text variants, "-12" reads as integer 0. "1.5" reads as a real, and "1.2.3" reads as
    // 0.
    EXPECT_EQ(db.GetInt(f[11].get()), 0);
    EXPECT_DOUBLE_EQ(db.GetDouble(f[12].get()), 1.5);
    EXPECT_FLOAT_EQ(db.GetFloat(f[12].get()), 1.5f);
    EXPECT_DOUBLE_EQ(db.GetDouble(f[13].get()), 0.0);
    // money reads as empty text and 0 as a float, but 42.5 through GetDouble, matching the
    // currency variant case.
    EXPECT_EQ(db.GetText(f[14].get()).Std(), "");
    EXPECT_DOUBLE_EQ(db.GetDouble(f[14].get()), 42.5);
    EXPECT_EQ(db.GetFloat(f[14].get()), 0.0f);
    // 1900-01-01 is day 109573, as in the OLE date test.
    EXPECT_EQ(db.GetDate(f[15].get()).Day(), 109573);
    EXPECT_EQ(db.GetText(f[16].get()).Std(), "2024/09/01 13:45:30");
    EXPECT_EQ(db.GetTime(f[16].get()), XTime::FromHMS(13, 45, 30));
    EXPECT_EQ(db.GetDateTime(f[16].get()), XDateTime(XDate::FromYMD(2024, 9, 1), XTime::FromHMS(13, 45, 30)));
    // A timestamp gives 0 through GetInt. Dates come only from date columns: NULL and float8 both
    // read as none.
    EXPECT_EQ(db.GetInt(f[16].get()), 0);
    EXPECT_TRUE(db.GetDate(f[17].get()).IsNone());
    EXPECT_TRUE(db.GetDate(f[0].get()).IsNone());
}

// Dates in the year 50 lie outside the automation range. The date, date-time and time getters
// return none, but GetText throws with the field status text, and the error code is the status
// number, 6.
TEST_F(AccessQueryTest, DatesBeyondTheOleRangeReadAsNoneOnlyThroughTheDateGetters)
{
    // Automation dates cover the years 100 to 9999.
    ASSERT_EQ(db.RunQuery("SELECT DATE '0050-06-01', TIMESTAMP '0050-06-01 10:00:00'"), 0);
    ASSERT_TRUE(db.GetFirstRecord());
    ODBCTable table("T", "t");
    for (int index : {0, 1}) {
        ODBCField field(&table, "c", index);
        EXPECT_TRUE(db.GetDate(&field).IsNone());
        EXPECT_TRUE(db.GetDateTime(&field).IsNone());
        EXPECT_TRUE(db.GetTime(&field).IsNone());
        try {
            db.GetText(&field);
            FAIL() << index;
        } catch (const XException& error) {
            EXPECT_TRUE(std::string(error.Text())
                            .ends_with(" Field Status: adFieldDataOverflow - The data returned from the "
                                       "provider overflowed the data type "
                                       "of the field."))
                << error.Text();
            EXPECT_EQ(error.Code(), 6);
        }
    }
}

TEST_F(AccessQueryTest, ReadingPastTheColumnsThrows)
{
    ASSERT_EQ(db.RunQuery("SELECT 1"), 0);
    ASSERT_TRUE(db.GetFirstRecord());
    ODBCTable table("T", "t");
    // Index 5 addresses a column the one-column row does not have.
    ODBCField missing(&table, "c", 5);
    EXPECT_THROW(db.GetText(&missing), XException);
}

// After the last row there is no current row. Reading throws, and the error still carries the
// field status, here adFieldOK with code 0.
TEST_F(AccessQueryTest, ReadingWithoutACurrentRowThrowsWithTheFieldStatus)
{
    ASSERT_EQ(db.RunQuery("SELECT 1"), 0);
    ASSERT_TRUE(db.GetFirstRecord());
    ASSERT_FALSE(db.GetNextRecord());
    ODBCTable table("T", "t");
    ODBCField first(&table, "c", 0);
    try {
        db.GetInt(&first);
        FAIL();
    } catch (const XException& error) {
        EXPECT_NE(std::string(error.Text()).find(" Field Status: adFieldOK - OK."), std::string::npos)
            << error.Text();
        EXPECT_EQ(error.Code(), 0);
    }
}

// A column with no table has no field. A found column returns its field and is added. A missing
// optional column returns null and adds nothing, while a missing required column throws. Only the
// call with the extra arguments adds a custom field. EndTableQuery runs the end-of-table hook
// once, clears the columns and the query's fields, and leaves no record set.
TEST_F(AccessQueryTest, TableFrameRunsTheEndOfTableHook)
{
    DeclareSchools("101");
    db.AddExportField(
        nullptr, "Fixed", [] { return XString("x"); }, "SchFixed");
    ODBCTable* t = db.Query().Tables().front().get();
    ODBCField* field = db.AddExportField(
        t, "SCHOOL_NAME", [] { return XString(); }, "SchName", false, "Key", "Title", "#customschoolfield",
        "NOFORMAT");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(db.AddExportField(
                  t, "NO_SUCH_COLUMN", [] { return XString(); }, "SchNope"),
              nullptr);
    ASSERT_EQ(db.Columns().size(), 2u);
    EXPECT_EQ(db.Columns()[0].field, nullptr);
    EXPECT_EQ(db.Columns()[1].field, field);
    EXPECT_EQ(db.Columns()[1].name.Std(), "SCHOOL_NAME");
    ASSERT_NE(db.CurrentDeclaration(), nullptr);
    ASSERT_EQ(db.CurrentDeclaration()->Fields().size(), 2u);
    EXPECT_EQ(db.CurrentDeclaration()->FieldNameAt(1).Std(), "SchName");
    EXPECT_EQ(db.CustomFields().Count(), 1u);
    try {
        db.AddExportField(
            t, "NO_SUCH_COLUMN", [] { return XString(); }, "SchNope", true);
        FAIL();
    } catch (const XException& error) {
        EXPECT_STREQ(error.Text(), "Required Field does not exist : NO_SUCH_COLUMN in table SCHOOLS");
    }
    ASSERT_TRUE(db.OpenTable(true));
    db.EndTableQuery();
    EXPECT_EQ(db.endOfTableCalls, 1);
    EXPECT_TRUE(db.Columns().empty());
    EXPECT_TRUE(db.Query().Fields().empty());
    EXPECT_FALSE(db.GetFirstRecord());
}

// Ends the reader's server session through an admin login, as a server restart or an
// administrator would; the declared query stays.
class LostSessionTest : public AccessQueryTest
{
protected:
    // Reads the reader's own server process id through db, then a separate admin connection ends
    // that process. The log is cleared, so the checks that follow see only what the next attempt
    // does.
    void EndReaderSession()
    {
        ASSERT_EQ(db.RunQuery("SELECT pg_backend_pid()"), 0);
        ASSERT_TRUE(db.GetFirstRecord());
        ODBCTable table("T", "t");
        ODBCField pidField(&table, "pid", 0);
        const int pid = db.GetInt(&pidField);
        ASSERT_GT(pid, 0);
        const TestServer& server = TestServer::Get();
        TestDataAccess admin(DBTypeOracleODBC, 3);
        admin.Connect(admin.BuildConnectionString(server.Dsn(), server.AdminUser(), server.AdminPassword()));
        // XString of the int32_t gives the id as decimal text inside the SQL.
        ASSERT_EQ(admin.RunQuery("SELECT pg_terminate_backend(" + XString(int32_t{pid}) + ")"), 0);
        db.ClearLog();
    }
};

// With two attempts, the first fails on the ended session and is logged. The data access connects
// again, and the second attempt returns school 103's rows.
TEST_F(LostSessionTest, LostSessionIsReconnectedForTheNextAttempt)
{
    DeclareSchools("103");
    EndReaderSession();
    db.SetQueryAttempts(2);
    ASSERT_TRUE(db.OpenTable(true));
    EXPECT_TRUE(db.Logged(kDebug, "Query 0 failed with error: 1629", "DataAccessBase::OpenTable"));
    EXPECT_TRUE(db.Logged(kDebug, "Connected to data source."));
    ASSERT_TRUE(db.GetFirstRecord());
    EXPECT_EQ(db.GetText(name).Std(), "St. Mary's Elementary");
}

// With the default single attempt, OpenTable returns false and logs the skip instead of throwing.
// The next declaration opens and counts school 101's two rows.
TEST_F(LostSessionTest, WithOneAttemptTheTableIsSkippedAndTheNextOneRuns)
{
    DeclareSchools("101");
    EndReaderSession();
    EXPECT_FALSE(db.OpenTable(true));
    EXPECT_TRUE(db.Logged(kDebug, "Query 0 failed with error: 1629", "DataAccessBase::OpenTable"));
    EXPECT_TRUE(db.Logged(kInformational, "Open table Schools failed, skipping."));
    db.EndTableQuery();
    db.StartTableQuery("Schools again", "", false);
    DeclareSchools("101");
    ASSERT_TRUE(db.OpenTable(true));
    EXPECT_EQ(db.GetRecordCount(), 2);
}

} // namespace
