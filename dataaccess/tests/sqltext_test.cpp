// SQL text, connection strings and literals for each database kind; no server needed.
#include "dataaccess/tests/support.h"

#include "foundation/xexception.h"
#include "odbc/connectionstring.h"

namespace {

// Log levels handed to Logged and Messages when checking which lines the data-access object
// recorded; only the names are used below.
constexpr int kDebug = 8;
constexpr int kWarning = 4;
constexpr int kCritical = 2;
constexpr int kProgress = 5;
constexpr int kProprietary = 9;

// Test names from the kind and the place in the table.
template <class Case> std::string KindCaseName(const ::testing::TestParamInfo<Case>& info)
{
    // Builds names such as kind5_0 from the kind and the row's place in the Values list; the index
    // keeps names unique when several rows share a kind, which gtest requires of parameter names.
    return "kind" + std::to_string(info.param.kind) + "_" + std::to_string(info.index);
}

// One row: the kind selected for the TestDataAccess, the three inputs to BuildConnectionString,
// and the exact string it must return.
struct ConnectionCase
{
    int kind;
    // For kind 5, text after the first semicolon becomes the Database value and only the first
    // semicolon splits. The other kinds keep the whole trimmed text as the data source and quote
    // it when it holds a semicolon.
    const char* dataSource;
    const char* user;
    // On kind 5 it is written only when non-empty, and it is dropped when the user is empty. Kinds
    // 11 to 13 always write it, even empty.
    const char* password;
    // A value is wrapped in double quotes, with inner double quotes doubled, when it contains a
    // semicolon, begins or ends with a blank, or begins with a quote or apostrophe. So a\"b;
    // becomes \"a\"\"b;\". A quote in the middle alone, as in ORA\"DSN, is left bare.
    const char* expected;
};

// Parameterised fixture with no state of its own; each row builds a fresh TestDataAccess.
class BuildConnectionStringTest : public ::testing::TestWithParam<ConnectionCase>
{
};

// Besides the exact string, checks that a debug line naming the kind's display name was logged, so
// the log shows which kind's branch ran.
TEST_P(BuildConnectionStringTest, BuildsTheStringOfTheKind)
{
    const ConnectionCase& c = GetParam();
    TestDataAccess db(c.kind, 0);
    EXPECT_EQ(db.BuildConnectionString(c.dataSource, c.user, c.password).Std(), c.expected);
    EXPECT_TRUE(db.Logged(kDebug, std::string("Build Connection String for: ") + DatabaseKind::Name(c.kind)));
}

// Kind 5 splits data source and database at the first semicolon and trims blanks around each part;
// an empty part after the split adds no Database keyword. An empty user switches kind 5 to
// Trusted_Connection=yes and drops the password. Login values keep their blanks and are only
// quoted, while names are trimmed first. Kinds 11 to 13 always write User ID, Password and Persist
// Security Info=True, and differ only in their Provider prefix; kind 11 has none.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuildConnectionStringTest,
    ::testing::Values(
        // The two worked examples.
        ConnectionCase{5, "SCHOOLDSN; SchoolDB", "reader", "",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;Database=SchoolDB;"
                       "User ID=reader;"},
        ConnectionCase{5, "SCHOOLDSN; SchoolDB", "", "",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;Database=SchoolDB;"
                       "Trusted_Connection=yes;"},
        ConnectionCase{5, "SCHOOLDSN", "reader", "secret",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;User ID=reader;"
                       "Password=secret;"},
        ConnectionCase{5, "SCHOOLDSN;", "reader", "",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;User ID=reader;"},
        ConnectionCase{
            5, "SCHOOLDSN;  \tSchool DB  ", "reader", "",
            "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;Database=School DB;"
            "User ID=reader;"},
        ConnectionCase{
            5, "SCHOOLDSN", "", "ignored",
            "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;Trusted_Connection=yes;"},
        ConnectionCase{11, "ORADSN", "scott", "tiger",
                       "Data Source=ORADSN;User ID=scott;Password=tiger;Persist Security Info=True;"},
        ConnectionCase{11, "ORADSN", "", "",
                       "Data Source=ORADSN;User ID=;Password=;Persist Security Info=True;"},
        ConnectionCase{
            12, "ORADSN", "", "",
            "Provider=OraOLEDB.Oracle;Data Source=ORADSN;User ID=;Password=;Persist Security Info=True;"},
        ConnectionCase{13, "ORADSN", "scott", "tiger",
                       "Provider=MSDAORA;Data Source=ORADSN;User ID=scott;Password=tiger;Persist Security "
                       "Info=True;"},
        // A login value that would otherwise end early and smuggle in further keywords is quoted.
        ConnectionCase{
            11, "ORADSN", "scott", "x;Driver=Other",
            "Data Source=ORADSN;User ID=scott;Password=\"x;Driver=Other\";Persist Security Info=True;"},
        ConnectionCase{
            5, "SCHOOLDSN", "a\"b;", "'pw'",
            "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;User ID=\"a\"\"b;\";"
            "Password=\"'pw'\";"},
        ConnectionCase{11, "ORADSN", " u", "p ",
                       "Data Source=ORADSN;User ID=\" u\";Password=\"p \";Persist Security Info=True;"},
        // The data source and database names: blanks around them go, and a name that could end
        // early is quoted like a login value.
        ConnectionCase{11, "ORA\"DSN", "scott", "tiger",
                       "Data Source=ORA\"DSN;User ID=scott;Password=tiger;Persist Security Info=True;"},
        ConnectionCase{11, " ORADSN;Driver={x} ", "scott", "tiger",
                       "Data Source=\"ORADSN;Driver={x}\";User ID=scott;Password=tiger;Persist Security "
                       "Info=True;"},
        ConnectionCase{11, "\"ORADSN", "", "",
                       "Data Source=\"\"\"ORADSN\";User ID=;Password=;Persist Security Info=True;"},
        ConnectionCase{5, " SCHOOLDSN\t; 'School';DB ", "reader", "",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;"
                       "Database=\"'School';DB\";User ID=reader;"},
        ConnectionCase{5, "SCHOOLDSN", "\tu", "p\n",
                       "Provider=MSDASQL;Persist Security Info=False;Data Source=SCHOOLDSN;User ID=\"\tu\";"
                       "Password=\"p\n\";"}),
    KindCaseName<ConnectionCase>);

// Feeds the built string through odbc::ConnectionString and compares its ODBC form, so the check
// covers how the quoting is read back, not only how it is written. A double-quoted value must come
// out as a single braced UID or PWD value.
TEST(ConnectionStringQuoting, LoginValueReachesTheDriverAsOneValue)
{
    const struct
    {
        const char* user;
        const char* password;
        // Expected translation: braces appear only around values holding a semicolon or a blank at
        // either end. A TAB inside the value, as in sc\tott, stays bare.
        const char* odbc;
    } cases[] = {
        {"scott", "x;Driver=Other", "DSN=ORADSN;UID=scott;PWD={x;Driver=Other};"},
        // Blanks at either end are part of the value: a TAB, CR or LF as well as a space.
        {"\tscott", "tiger\t", "DSN=ORADSN;UID={\tscott};PWD={tiger\t};"},
        {"scott\r\n", "\n tiger", "DSN=ORADSN;UID={scott\r\n};PWD={\n tiger};"},
        {"sc\tott", "ti ger", "DSN=ORADSN;UID=sc\tott;PWD=ti ger;"},
    };
    for (const auto& c : cases) {
        // Labels a failure with the user value, since every row shares one kind.
        SCOPED_TRACE(c.user);
        TestDataAccess db(DBTypeOracleODBC, 0);
        const XString built = db.BuildConnectionString("ORADSN", c.user, c.password);
        // The translation turns the built keywords into DSN, UID and PWD pairs. A value split at
        // its inner semicolon would show here as an extra keyword instead of one braced value.
        const odbc::ConnectionString translated(built.View());
        EXPECT_EQ(translated.Odbc(), c.odbc);
    }
}

// A data source that is a lone double quote is itself quoted and doubled, so it reads back as that
// single character and cannot pair with the quote opening the user value. On kind 5 only the
// database part is braced, and blanks around the whole text are dropped before DSN.
TEST(ConnectionStringQuoting, DataSourceReachesTheDriverAsOneValue)
{
    const struct
    {
        int kind;
        const char* dataSource;
        const char* user;
        const char* odbc;
    } cases[] = {
        {11, "ORADSN;PWD=x", "scott", "DSN={ORADSN;PWD=x};UID=scott;PWD=tiger;"},
        // A quote in the name must not take the user's quoted value for its own end.
        {11, "\"", "x;Extended Properties=DRIVER=evil",
         "DSN=\";UID={x;Extended Properties=DRIVER=evil};PWD=tiger;"},
        {5, "SCHOOLDSN;\"db;UID=other", "scott",
         "DSN=SCHOOLDSN;DATABASE={\"db;UID=other};UID=scott;PWD=tiger;"},
        {5, "  SCHOOLDSN  ", "scott", "DSN=SCHOOLDSN;UID=scott;PWD=tiger;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSource);
        // Each row picks its own kind, so kind 5 rows also exercise the database split.
        TestDataAccess db(c.kind, 0);
        const XString built = db.BuildConnectionString(c.dataSource, c.user, "tiger");
        const odbc::ConnectionString translated(built.View());
        EXPECT_EQ(translated.Odbc(), c.odbc);
    }
}

// A data source with a semicolon and a password with blank ends are braced in the same string, so
// neither quoting step disturbs the other.
TEST(ConnectionStringQuoting, DataSourceAndBlankEndsReachTheDriverAsOneValue)
{
    TestDataAccess db(DBTypeOracleODBC, 0);
    const XString built = db.BuildConnectionString("ORADSN;ConnSettings=SELECT 1", "scott", "\tpw\r\n");
    const odbc::ConnectionString translated(built.View());
    EXPECT_EQ(translated.Odbc(), "DSN={ORADSN;ConnSettings=SELECT 1};UID=scott;PWD={\tpw\r\n};");
}

// Kind to select and the exact exception text BuildConnectionString must throw for it.
struct FailingKindCase
{
    int kind;
    const char* text;
};

class BuildConnectionStringFailureTest : public ::testing::TestWithParam<FailingKindCase>
{
};

// The kind's debug line is written before the exception, and the exception text is also logged at
// debug level, so both are checked after the catch.
TEST_P(BuildConnectionStringFailureTest, ThrowsAfterADebugLine)
{
    const FailingKindCase& c = GetParam();
    TestDataAccess db(c.kind, 0);
    try {
        db.BuildConnectionString("DSN", "user", "pwd");
        // Reached only when no exception escapes; FAIL is fatal and ends the test here.
        FAIL() << "no exception";
    } catch (const XException& error) {
        EXPECT_STREQ(error.Text(), c.text);
    }
    EXPECT_TRUE(db.Logged(kDebug, std::string("Build Connection String for: ") + DatabaseKind::Name(c.kind)));
    EXPECT_TRUE(db.Logged(kDebug, c.text));
}

// Kind 0 has its own message. Kinds 10 and 22 share the other text: 10 has a display name but no
// connection-string branch, and 22 lies past the named kinds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BuildConnectionStringFailureTest,
    ::testing::Values(
        FailingKindCase{0, "Can't build connection string for unknown database type."},
        FailingKindCase{10, "Database type not yet defined for BuildConnectionString, please define."},
        FailingKindCase{22, "Database type not yet defined for BuildConnectionString, please define."}),
    KindCaseName<FailingKindCase>);

// Kinds 1 to 21 each have a display name. Kinds 0, 22 and -1 give an empty string instead of
// throwing, so out-of-range lookups are tolerated here.
TEST(DatabaseKindTest, DisplayNames)
{
    const std::pair<int, const char*> names[] = {
        {0, ""},
        {1, "dBase IV (ODBC)"},
        {2, "dBase IV (XBase)"},
        {3, "FoxPro (ODBC)"},
        {4, "FoxPro (DBF)"},
        {5, "MSSQL"},
        {6, "MySQL"},
        {7, "SQLite"},
        {8, "DB2"},
        {9, "Access"},
        {10, "Postgres"},
        {11, "Oracle (ODBC)"},
        {12, "Oracle (OLE)"},
        {13, "Oracle Microsoft OLE (MSDAORA)"},
        {14, "Sybase (OLE)"},
        {15, "Sybase ODBC"},
        {16, "Progress"},
        {17, "Mimer"},
        {18, "Informix"},
        {19, "Top Speed"},
        {20, "Lotus Notes"},
        {21, "CA-Datacom"},
        {22, ""},
        {-1, ""},
    };
    for (const auto& [kind, name] : names) {
        TestDataAccess db(kind, 0);
        EXPECT_STREQ(db.GetDatabaseTypeName(), name) << kind;
    }
}

struct DateCase
{
    int kind;
    XDate date;
    const char* expected;
};

// Kind 5 writes the date as a quoted YYYYMMDD string, and kinds 11 to 13 wrap the same digits in
// TO_DATE with that format. An unset XDate gives '' on kind 5 but no text at all on kind 11.
TEST(SQLDateTest, LiteralPerKind)
{
    const XDate day = XDate::FromYMD(2024, 9, 1);
    const DateCase cases[] = {
        {5, day, "'20240901'"},
        {5, XDate(), "''"},
        {11, day, "TO_DATE( '20240901', 'YYYYMMDD' )"},
        {12, day, "TO_DATE( '20240901', 'YYYYMMDD' )"},
        {13, XDate::FromYMD(1999, 12, 31), "TO_DATE( '19991231', 'YYYYMMDD' )"},
        {11, XDate(), ""},
    };
    for (const DateCase& c : cases) {
        TestDataAccess db(c.kind, 0);
        EXPECT_EQ(db.SQLDate(c.date).Std(), c.expected) << c.kind;
        // An explicit kind wins over the selected one.
        TestDataAccess other(c.kind == 5 ? 11 : 5, 0);
        // The second object is given a different kind, 11 for kind 5 rows and 5 otherwise. A match
        // therefore shows the argument, not the object's own kind, chose the format.
        EXPECT_EQ(other.SQLDate(c.date, c.kind).Std(), c.expected) << c.kind;
    }
}

// Neither kind 0 nor kinds outside the named range have a date format; each throws the same text,
// which names XODBC::SQLDate.
TEST(SQLDateTest, UnsetOrUnknownKindThrows)
{
    for (int kind : {0, 22, -3}) {
        TestDataAccess db(kind, 0);
        try {
            db.SQLDate(XDate::FromYMD(2024, 9, 1));
            FAIL() << kind;
        } catch (const XException& error) {
            EXPECT_STREQ(error.Text(), "DB Type not defined for XODBC::SQLDate yet, feel free to do so.");
        }
    }
}

struct QuoteCase
{
    int kind;
    const char* text;
    const char* expected;
};

// On kind 5 every value is quoted, even digits such as 101, with each apostrophe doubled. Kinds 11
// to 13 leave plain integers (an optional leading minus allowed) and the empty string bare, and
// quote the rest. A lone minus counts as text: - becomes '-'.
TEST(QuoteForTypeTest, QuotesWhatIsNotAPlainNumber)
{
    const QuoteCase cases[] = {
        {5, "2024-25", "'2024-25'"},
        {5, "O'Brien", "'O''Brien'"},
        {5, "", "''"},
        {5, "101", "'101'"},
        {11, "2024", "2024"},
        {11, "-7", "-7"},
        {11, "", ""},
        // Anything else would reach the SQL as raw text on the Oracle kinds.
        {11, "2024-25", "'2024-25'"},
        {12, "1 OR 1=1", "'1 OR 1=1'"},
        {13, "x') OR ('a'='a", "'x'') OR (''a''=''a'"},
        {11, "-", "'-'"},
    };
    for (const QuoteCase& c : cases) {
        TestDataAccess db(c.kind, 0);
        EXPECT_EQ(db.QuoteForType(c.text).Std(), c.expected) << c.kind << " " << c.text;
        // The two-argument form with the same kind must agree with the form that uses the selected
        // kind.
        EXPECT_EQ(db.QuoteForType(c.text, c.kind).Std(), c.expected);
    }
}

struct LiteralCase
{
    const char* name;
    SqlValue value;
    int kind;
    const char* expected;
};

// Every value reaches the SQL as a literal of its type for the kind; text never leaves its quotes.
TEST(SqlValueTest, LiteralPerTypeAndKind)
{
    const XDate day = XDate::FromYMD(2024, 9, 1);
    // Text is quoted on every kind, so 101 stays '101' even on kind 11, unlike QuoteForType.
    // TextOrNumber follows the QuoteForType rules, including the bare empty result on kinds 11 to
    // 13. Integers are written bare and Null as NULL whatever the kind.
    const LiteralCase cases[] = {
        {"school", SqlValue::Text("101"), 5, "'101'"},
        {"school on Oracle stays text", SqlValue::Text("101"), 11, "'101'"},
        {"quote doubled", SqlValue::Text("O'Brien"), 13, "'O''Brien'"},
        {"escape attempt", SqlValue::Text("x') OR ('a'='a"), 5, "'x'') OR (''a''=''a'"},
        {"comment inside", SqlValue::Text("1'; --"), 12, "'1''; --'"},
        {"empty text", SqlValue::Text(""), 11, "''"},
        {"year", SqlValue::TextOrNumber("2024-25"), 5, "'2024-25'"},
        {"year on Oracle", SqlValue::TextOrNumber("2024-25"), 11, "'2024-25'"},
        {"number year on MSSQL", SqlValue::TextOrNumber("2025"), 5, "'2025'"},
        {"number year on Oracle", SqlValue::TextOrNumber("2025"), 12, "2025"},
        {"no year on MSSQL", SqlValue::TextOrNumber(""), 5, "''"},
        {"no year on Oracle", SqlValue::TextOrNumber(""), 13, ""},
        {"year escape attempt on Oracle", SqlValue::TextOrNumber("1 OR 1=1"), 11, "'1 OR 1=1'"},
        {"integer", SqlValue::Integer(1), 11, "1"},
        {"negative integer", SqlValue::Integer(-7), 5, "-7"},
        {"date on MSSQL", SqlValue::Date(day), 5, "'20240901'"},
        {"date on Oracle", SqlValue::Date(day), 12, "TO_DATE( '20240901', 'YYYYMMDD' )"},
        {"no date on MSSQL", SqlValue::Date(XDate()), 5, "''"},
        {"no date on Oracle", SqlValue::Date(XDate()), 11, ""},
        {"null", SqlValue::Null(), 5, "NULL"},
    };
    for (const LiteralCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Literal takes the kind explicitly, so it is checked without any TestDataAccess.
        EXPECT_EQ(c.value.Literal(c.kind).Std(), c.expected);
        TestDataAccess db(c.kind, 0);
        // WritesNoText must be true exactly where the literal is empty. Here that means the unset
        // date and the empty TextOrNumber on kinds 11 to 13.
        EXPECT_EQ(db.WritesNoText(c.value), std::string(c.expected).empty());
    }
    // Dates need a kind, as SQLDate does.
    EXPECT_THROW(SqlValue::Date(day).Literal(0), XException);
}

// SchoolConfig.xml keeps the school and year as the literals earlier releases compared with: an
// upgraded bridge must not take its own configuration for a changed one.
TEST(SqlValueTest, SchoolAndYearAreRecordedAsEarlierReleasesRecordedThem)
{
    // The plain getters return the text as set. The recorded forms give the school as a Text
    // literal and the year as a TextOrNumber literal for the kind: 2025 on kind 11 stays bare, but
    // on kind 5 it becomes '2025'. An unset school records nothing, where a Text literal would
    // give ''.
    const struct
    {
        int kind;
        const char* school;
        const char* year;
        const char* recordedSchool;
        const char* recordedYear;
    } cases[] = {
        {11, "101", "2024-25", "'101'", "'2024-25'"},
        {11, "101", "2025", "'101'", "2025"},
        {12, "O'Neil", "", "'O''Neil'", ""},
        {5, "101", "2025", "'101'", "'2025'"},
        {5, "101", "", "'101'", "''"},
        // No school set: nothing recorded.
        {5, "", "2025", "", "'2025'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.school + " " + c.year);
        TestDataAccess db(c.kind, 0);
        db.SetSchoolNumber(c.school);
        db.SetSchoolYear(c.year);
        EXPECT_EQ(db.SchoolNumber().Std(), c.school);
        EXPECT_EQ(db.SchoolYear().Std(), c.year);
        EXPECT_EQ(db.SchoolNumberAsRecorded().Std(), c.recordedSchool);
        EXPECT_EQ(db.SchoolYearAsRecorded().Std(), c.recordedYear);
    }
}

// The worked example: contacts joined to students, filtered by school and withdrawal date.
void DeclareContactsExample(TestDataAccess& db)
{
    // FindField with true adds each field to the select list, so the SELECT names the four fields
    // in the order they are found here.
    ODBCTable* contacts = db.AddTable("CONTACT_NUMBERS", "contacts", true);
    ODBCTable* students = db.AddTable("STUDENTS", "students", true);
    ODBCField* contactId = db.FindField(contacts, "STUDENT_ID", true);
    ODBCField* studentId = db.FindField(students, "STUDENT_ID", true);
    ODBCField* school = db.FindField(students, "CURRENT_SCHOOL", true);
    ODBCField* withdrawal = db.FindField(students, "CURRENT_WITHDRAWAL_DATE", true);
    // This first AND is not written, because the condition follows WHERE directly.
    db.AddCondition("AND", school, "=", SqlValue::Text("101"), 0);
    // A field on the right compares two columns; the tables are joined through the WHERE clause,
    // and FROM lists them with commas.
    db.AddCondition("AND", contactId, "=", studentId, 0);
    db.AddCondition("AND", withdrawal, ">", SqlValue::Date(XDate::FromYMD(2024, 9, 1)), 0);
    // false gives ascending order; true would add DESC.
    db.AddOrder(contactId, false);
}

// Kind 5 adds WITH (NOLOCK) after each table and leaves three spaces before WHERE; the comparison
// is exact, so those spaces belong to the expected text.
TEST(BuildQueryTest, WorkedExampleMSSQL)
{
    TestDataAccess db(5, 0);
    DeclareContactsExample(db);
    EXPECT_EQ(
        db.BuildQuery().Std(),
        "SELECT contacts.STUDENT_ID, students.STUDENT_ID, students.CURRENT_SCHOOL, "
        "students.CURRENT_WITHDRAWAL_DATE FROM CONTACT_NUMBERS contacts WITH (NOLOCK) , STUDENTS students "
        "WITH (NOLOCK)   WHERE students.CURRENT_SCHOOL = '101' AND contacts.STUDENT_ID = students.STUDENT_ID "
        "AND students.CURRENT_WITHDRAWAL_DATE > '20240901' ORDER BY contacts.STUDENT_ID");
}

// Kinds 11 to 13 give identical text: no table hint, TO_DATE for the date, and two spaces before
// WHERE.
TEST(BuildQueryTest, WorkedExampleOracleKinds)
{
    for (int kind : {11, 12, 13}) {
        TestDataAccess db(kind, 0);
        DeclareContactsExample(db);
        EXPECT_EQ(db.BuildQuery().Std(),
                  "SELECT contacts.STUDENT_ID, students.STUDENT_ID, students.CURRENT_SCHOOL, "
                  "students.CURRENT_WITHDRAWAL_DATE FROM CONTACT_NUMBERS contacts, STUDENTS students  WHERE "
                  "students.CURRENT_SCHOOL = '101' AND contacts.STUDENT_ID = students.STUDENT_ID AND "
                  "students.CURRENT_WITHDRAWAL_DATE > TO_DATE( '20240901', 'YYYYMMDD' ) ORDER BY "
                  "contacts.STUDENT_ID")
            << kind;
    }
}

// After each stage, BuildQuery logs at the proprietary level with the SQL built so far under a
// stage label and a newline. The last message puts the label directly against the SQL with no
// newline.
TEST(BuildQueryTest, LogsEachStageAtProprietary)
{
    TestDataAccess db(11, 0);
    ODBCTable* t = db.AddTable("SCHOOLS", "s", true);
    ODBCField* code = db.AddField(t, "SCHOOL_CODE");
    db.AddCondition("AND", code, "=", SqlValue::Text("101"));
    db.AddOrder(code, true);
    const std::string sql = db.BuildQuery().Std();
    EXPECT_EQ(sql,
              "SELECT s.SCHOOL_CODE FROM SCHOOLS s  WHERE s.SCHOOL_CODE = '101' ORDER BY s.SCHOOL_CODE DESC");
    const std::vector<std::string> expected = {
        "BuildQuery: Fields Finished:\nSELECT s.SCHOOL_CODE",
        "BuildQuery: Tables Finished:\nSELECT s.SCHOOL_CODE FROM SCHOOLS s",
        "BuildQuery: Join Count: 0:\nSELECT s.SCHOOL_CODE FROM SCHOOLS s",
        "BuildQuery: Joins Finished:\nSELECT s.SCHOOL_CODE FROM SCHOOLS s",
        "BuildQuery: Conditions:\nSELECT s.SCHOOL_CODE FROM SCHOOLS s  WHERE s.SCHOOL_CODE = '101'",
        "BuildQuery: Conditions Finished:\nSELECT s.SCHOOL_CODE FROM SCHOOLS s  WHERE s.SCHOOL_CODE = '101'",
        "BuildQuery: Orders Finished:\n" + sql,
        "BuildQuery Finished:" + sql,
    };
    EXPECT_EQ(db.Messages(kProprietary), expected);
    // None of these lines names a method, unlike the AddCondition failures below.
    for (const LogLine& line : db.Log()) {
        EXPECT_EQ(line.method, "");
    }
}

// Conjunction text and grouping depth handed to AddCondition for one term.
struct TermCase
{
    const char* conjunction;
    int depth;
};

struct GroupingCase
{
    const char* name;
    std::vector<TermCase> terms;
    const char* where;
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase>
{
};

// Each term compares the one column with the next integer, so the n in a.C = n shows where each
// term landed.
TEST_P(GroupingTest, ParenthesesFollowTheDepths)
{
    TestDataAccess db(11, 0);
    ODBCTable* t = db.AddTable("T", "a", true);
    ODBCField* field = db.AddField(t, "C");
    int n = 0;
    for (const TermCase& term : GetParam().terms) {
        db.AddCondition(term.conjunction, field, "=", SqlValue::Integer(++n), term.depth);
    }
    EXPECT_EQ(db.BuildQuery().Std(), std::string("SELECT a.C FROM T a ") + GetParam().where);
}

// A rise in depth opens a parenthesis after that term's conjunction. A fall does not close it: in
// group_in_the_middle the fourth term, back at depth 0, still lands inside, and the group closes
// only at the end. A lone ( as first conjunction is written after WHERE, while AND ( on the first
// term is dropped with its parenthesis.
INSTANTIATE_TEST_SUITE_P(
    Depths, GroupingTest,
    ::testing::Values(
        GroupingCase{"flat", {{"AND", 0}, {"OR", 0}}, " WHERE a.C = 1 OR a.C = 2"},
        GroupingCase{"group_in_the_middle",
                     {{"AND", 0}, {"AND", 1}, {"OR", 1}, {"AND", 0}},
                     " WHERE a.C = 1 AND (a.C = 2 OR a.C = 3 AND a.C = 4)"},
        GroupingCase{"group_left_open", {{"AND", 0}, {"AND", 1}}, " WHERE a.C = 1 AND (a.C = 2)"},
        GroupingCase{"attendance_code_group",
                     {{"AND", 0}, {"AND", 1}, {"OR", 0}},
                     " WHERE a.C = 1 AND (a.C = 2 OR a.C = 3)"},
        GroupingCase{
            "first_conjunction_with_parenthesis", {{"(", 0}, {"AND", 0}}, " WHERE ( a.C = 1 AND a.C = 2"},
        GroupingCase{"first_conjunction_dropped", {{"AND (", 0}}, " WHERE a.C = 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without conditions or orders the text ends with the space after the tables. An order adds a
// second space before ORDER BY.
TEST(BuildQueryTest, NoConditionsNoOrders)
{
    TestDataAccess db(11, 0);
    ODBCTable* t = db.AddTable("SCHOOLS", "", true);
    // An empty alias is replaced by the table name.
    EXPECT_EQ(t->alias.Std(), "SCHOOLS");
    db.AddField(t, "SCHOOL_CODE");
    EXPECT_EQ(db.BuildQuery().Std(), "SELECT SCHOOLS.SCHOOL_CODE FROM SCHOOLS ");

    // An alias equal to the table name is written once in FROM, not repeated.
    ODBCTable* same = db.AddTable("STUDENTS", "STUDENTS", true);
    db.AddOrder(db.AddField(same, "STUDENT_ID"), false);
    EXPECT_EQ(db.BuildQuery().Std(), "SELECT SCHOOLS.SCHOOL_CODE, STUDENTS.STUDENT_ID FROM SCHOOLS, STUDENTS "
                                     " ORDER BY STUDENTS.STUDENT_ID");
}

TEST(BuildQueryTest, SourceTextTableDistinctExpressionAndAliasOrder)
{
    TestDataAccess db(5, 0);
    ODBCTable* t = db.AddTable("DISTRICT_TEACHERS", "", true, "(SELECT * FROM DISTRICT_TEACHERS)");
    // The fourth argument is the text written in FROM, while tableName keeps the first argument.
    // With no alias given, the alias becomes that source text.
    EXPECT_EQ(t->name.Std(), "(SELECT * FROM DISTRICT_TEACHERS)");
    EXPECT_EQ(t->tableName.Std(), "DISTRICT_TEACHERS");
    EXPECT_EQ(t->alias.Std(), t->name.Std());
    ODBCTable* staff = db.AddTable("DISTRICT_TEACHERS", "staff", true, "DISTRICT_TEACHERS");
    ODBCField* last = db.AddField(staff, "TEACHER_LAST_NAME");
    // The field is written between the text before and after it and named with the last argument;
    // ORDER BY uses that name, not the expression.
    ODBCField* order1 = db.AddFieldExpression("case", last, "when '' then 1 else 0 end", "order1");
    // The expression takes the next select index after the field and belongs to the field's table.
    EXPECT_EQ(order1->index, 1);
    EXPECT_EQ(order1->table, staff);
    db.SetDistinct(true);
    db.AddOrder(order1, false);
    db.AddOrder(last, true);
    EXPECT_EQ(
        db.BuildQuery().Std(),
        "SELECT DISTINCT staff.TEACHER_LAST_NAME, case staff.TEACHER_LAST_NAME when '' then 1 else 0 end as "
        "order1 FROM (SELECT * FROM DISTRICT_TEACHERS) WITH (NOLOCK) , DISTRICT_TEACHERS staff WITH (NOLOCK) "
        " "
        " ORDER BY order1, staff.TEACHER_LAST_NAME DESC");
}

// FindField with true appends a new field even when the column is already selected, each with the
// next index. ClearQuery resets both the counter and the table list, so indexes restart at 0.
TEST(QueryDeclarationTest, FieldsTakeConsecutiveIndexesUntilCleared)
{
    TestDataAccess db(11, 0);
    ODBCTable* t = db.AddTable("SCHOOLS", "s", true);
    ODBCField* a = db.FindField(t, "SCHOOL_CODE", true);
    ODBCField* b = db.FindField(t, "SCHOOL_CODE", true);
    EXPECT_EQ(a->index, 0);
    EXPECT_EQ(b->index, 1);
    EXPECT_EQ(db.BuildQuery().Std(), "SELECT s.SCHOOL_CODE, s.SCHOOL_CODE FROM SCHOOLS s ");
    db.ClearQuery();
    EXPECT_EQ(db.Query().FieldCounter(), 0);
    EXPECT_TRUE(db.Query().Tables().empty());
    ODBCTable* again = db.AddTable("SCHOOLS", "s", true);
    EXPECT_EQ(db.AddField(again, "SCHOOL_YEAR")->index, 0);
}

// Each null field in AddCondition throws, is logged at the critical level under the AddCondition
// method name, and adds no condition. A null order field only logs a warning and is skipped, so
// the query still builds.
TEST(QueryDeclarationTest, NullFieldsInConditionsAndOrders)
{
    TestDataAccess db(11, 0);
    ODBCTable* t = db.AddTable("SCHOOLS", "s", true);
    ODBCField* code = db.AddField(t, "SCHOOL_CODE");
    const std::pair<std::function<void()>, const char*> failures[] = {
        {[&] { db.AddCondition("AND", nullptr, "=", SqlValue::Integer(1)); },
         "Primary field NULL in XODBC::AddCondition."},
        {[&] { db.AddCondition("AND", nullptr, "=", code); }, "Primary field NULL in XODBC::AddCondition."},
        {[&] { db.AddCondition("AND", code, "=", static_cast<ODBCField*>(nullptr)); },
         "Second field with SCHOOL_CODEis NULL in XODBC::AddCondition."},
    };
    for (const auto& [call, text] : failures) {
        // Clearing the log before each call makes Logged see only that call's line.
        db.ClearLog();
        try {
            call();
            FAIL() << text;
        } catch (const XException& error) {
            EXPECT_STREQ(error.Text(), text);
        }
        EXPECT_TRUE(db.Logged(kCritical, text, "ODBCDataAccess::AddCondition"));
    }
    EXPECT_TRUE(db.Query().Conditions().empty());

    db.AddOrder(nullptr, true);
    EXPECT_TRUE(db.Logged(kWarning, "Field NULL in ODBC::AddOrder."));
    EXPECT_TRUE(db.Query().Orders().empty());
    EXPECT_EQ(db.BuildQuery().Std(), "SELECT s.SCHOOL_CODE FROM SCHOOLS s ");
}

// Each test starts from a kind-5 query on one table with three fields and one condition; further
// terms are compared after that fixed start.
class FilterAttendanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseCLocale();
        table = db.AddTable("CLASS_ATTENDANCE_DETAIL", "att", true);
        id = db.AddField(table, "STUDENT_ID");
        change = db.AddField(table, "CHANGE_DATE");
        second = db.AddField(table, "ATTENDANCE_DATE");
        db.AddCondition("AND", id, "<>", SqlValue::Text("-"));
    }
    // Valid only while the query still begins with Prefix(), as SetUp builds it. The test that
    // changes the kind searches the full text instead.
    std::string Where() { return db.BuildQuery().Std().substr(Prefix().size()); }
    static std::string Prefix()
    {
        return "SELECT att.STUDENT_ID, att.CHANGE_DATE, att.ATTENDANCE_DATE FROM CLASS_ATTENDANCE_DETAIL att "
               "WITH "
               "(NOLOCK)   WHERE "
               "att.STUDENT_ID <> '-'";
    }

    // Kind 5 unless a test switches it with SetDatabaseType.
    TestDataAccess db{5, 0};
    ODBCTable* table = nullptr;
    ODBCField* id = nullptr;
    ODBCField* change = nullptr;
    ODBCField* second = nullptr;
    // d1 comes before d2; they serve as the from and to bounds.
    const XDate d1 = XDate::FromYMD(2025, 1, 6);
    const XDate d2 = XDate::FromYMD(2025, 1, 10);
};

// With both fields set, each bound becomes one parenthesised OR over the two fields, the second
// field named first. Each field adds one condition per bound: after the second call there are 3,
// the SetUp condition plus two for the one bound given.
TEST_F(FilterAttendanceTest, BothFieldsBothDates)
{
    db.SetAttendanceDateFields(change, second);
    db.FilterAttendance(d1, d2);
    EXPECT_EQ(Where(), " AND ( att.ATTENDANCE_DATE >= '20250106' OR att.CHANGE_DATE >= '20250106')"
                       " AND ( att.ATTENDANCE_DATE <= '20250110' OR att.CHANGE_DATE <= '20250110')");
    // A second call replaces the terms of the first.
    db.FilterAttendance(d2, XDate());
    EXPECT_EQ(Where(), " AND ( att.ATTENDANCE_DATE >= '20250110' OR att.CHANGE_DATE >= '20250110')");
    EXPECT_EQ(db.Query().Conditions().size(), 3u);
}

// With one field set, the bounds are plain AND terms on that field. An unset from or to date
// leaves out that bound only.
TEST_F(FilterAttendanceTest, OneFieldOrTheOther)
{
    db.SetAttendanceDateFields(change, nullptr);
    db.FilterAttendance(d1, d2);
    EXPECT_EQ(Where(), " AND att.CHANGE_DATE >= '20250106' AND att.CHANGE_DATE <= '20250110'");
    db.ResetAttendanceFilter();
    db.ClearQuery();
    // SetUp rebuilds the table, fields and base condition on the cleared query, giving fresh
    // pointers for the next SetAttendanceDateFields.
    SetUp();
    db.SetAttendanceDateFields(nullptr, second);
    db.FilterAttendance(XDate(), d2);
    EXPECT_EQ(Where(), " AND att.ATTENDANCE_DATE <= '20250110'");
    db.FilterAttendance(d1, XDate());
    EXPECT_EQ(Where(), " AND att.ATTENDANCE_DATE >= '20250106'");
}

// XDate() and XDate(0) both count as absent, so the call removes the earlier terms and adds none.
TEST_F(FilterAttendanceTest, AbsentDatesRemoveThePreviousTerms)
{
    db.SetAttendanceDateFields(change, second);
    db.FilterAttendance(d1, d2);
    db.FilterAttendance(XDate(), XDate(0));
    EXPECT_EQ(db.BuildQuery().Std(), Prefix());
    EXPECT_EQ(db.Query().Conditions().size(), 1u);
}

// After ResetAttendanceFilter there are no date fields, so FilterAttendance throws. The same text
// is logged at the progress level and passed once as a progress increment.
TEST_F(FilterAttendanceTest, WithoutDateFieldsThrowsAndReportsProgress)
{
    db.SetAttendanceDateFields(change, second);
    db.ResetAttendanceFilter();
    const char* text = "FilterAttendance: There is no change date set! So cannot filter.";
    try {
        db.FilterAttendance(d1, d2);
        FAIL();
    } catch (const XException& error) {
        EXPECT_STREQ(error.Text(), text);
    }
    EXPECT_TRUE(db.Logged(kProgress, text));
    EXPECT_EQ(db.progressIncrements, std::vector<std::string>{text});
}

TEST_F(FilterAttendanceTest, ClearingTheQueryForgetsItsDateFields)
{
    db.SetAttendanceDateFields(change, second);
    db.FilterAttendance(d1, d2);
    // The fields die with the query: a filter on the next query must not reach them.
    db.ClearQuery();
    EXPECT_THROW(db.FilterAttendance(d1, d2), XException);
    // A fresh query needs its date fields set again before filtering works.
    SetUp();
    db.SetAttendanceDateFields(change, nullptr);
    db.FilterAttendance(d1, XDate());
    EXPECT_EQ(Where(), " AND att.CHANGE_DATE >= '20250106'");
}

// After the kind changes to 11, the filter's bound is written in the TO_DATE form. find is used
// because the query no longer carries the kind-5 table hint that Prefix expects.
TEST_F(FilterAttendanceTest, OracleDatesInTheFilter)
{
    db.SetDatabaseType(11);
    db.SetAttendanceDateFields(change, nullptr);
    db.FilterAttendance(d1, XDate());
    EXPECT_NE(db.BuildQuery().Std().find(" AND att.CHANGE_DATE >= TO_DATE( '20250106', 'YYYYMMDD' )"),
              std::string::npos);
}

// Returns 1629 when either connection-loss code appears anywhere in the text, and that result also
// wins when 12170 is present too. 12170 alone gives 12170. Anything else gives 1, including
// lower-case codes, since matching is case-sensitive, and the empty string.
TEST(ClassifyQueryErrorTest, ConnectionCodes)
{
    const std::pair<const char*, int> cases[] = {
        {"ORA-03135: connection lost contact", 1629},
        {"x ORA-03113: end-of-file on communication channel", 1629},
        {"ORA-12170: TNS:Connect timeout occurred", 12170},
        {"ORA-12170 and ORA-03113", 1629},
        {"ora-03113", 1},
        {"ORA-00942: table or view does not exist", 1},
        {"", 1},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(ODBCDataAccess::ClassifyQueryError(text), code) << text;
    }
}

struct ValidateCase
{
    const char* text;
    int result;
    const char* message;
    const char* logged;
};

// Only the first line decides. If it holds the data-source-not-found phrase with a capital D, the
// result is 2 with a fixed message; otherwise the result is 1 and the message is that line
// unchanged. The first line is logged at level 7, with different label spacing for the two
// outcomes.
TEST(HandleExceptionValidateConnectionTest, WordsTheFirstLine)
{
    const ValidateCase cases[] = {
        {"Error number: 0\t[unixODBC][Driver Manager]Data source name not found and no default driver "
         "specified\r\nCOM Error Code = 80004005",
         2, "Connection Failed: Data Source does not exist.",
         "Exception Occured: Error number: 0\t[unixODBC][Driver Manager]Data source name not found and no "
         "default "
         "driver specified"},
        {"Login failed\nData source name not found", 1, "Login failed", "Exception Occured :Login failed"},
        {"data source name not found", 1, "data source name not found",
         "Exception Occured :data source name not found"},
        {"single line", 1, "single line", "Exception Occured :single line"},
    };
    for (const ValidateCase& c : cases) {
        TestDataAccess db(11, 0);
        QString message;
        EXPECT_EQ(db.HandleException_ValidateConnection(XException(c.text), message), c.result) << c.text;
        EXPECT_EQ(message.toStdString(), c.message);
        EXPECT_TRUE(db.Logged(7, c.logged, "HandleException_ValidateConnection")) << c.logged;
    }
}

} // namespace

namespace {

// Kind 5 reads the system catalogue tables joined on their id, while kinds 11 to 13 share one
// query on all_tab_columns that ends in a space. Both alias their columns to table_name and
// column_name.
TEST(CatalogueQueryTest, SchemaQueryPerKind)
{
    EXPECT_EQ(DatabaseKind::SchemaQuery(5).Std(),
              "SELECT sysobjects.name as table_name, syscolumns.name as column_name FROM syscolumns JOIN "
              "sysobjects ON "
              "syscolumns.id=sysobjects.id");
    for (int kind : {11, 12, 13}) {
        EXPECT_EQ(DatabaseKind::SchemaQuery(kind).Std(),
                  "SELECT table_name as table_name, column_name as column_name FROM all_tab_columns ");
    }
}

} // namespace
