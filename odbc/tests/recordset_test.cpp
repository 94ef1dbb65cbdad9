#include "odbc/connection.h"
#include "odbc/recordset.h"
#include "testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using odbc::ComError;
using odbc::Connection;
using odbc::Decimal;
using odbc::Recordset;
using odbc::Variant;

// Fetch blocks of several sizes, also with the driver reading through a server cursor in steps
// of its own that do not line up with the blocks.
struct FetchCase
{
    const char* driverOptions;
    long cacheSize;
};
const FetchCase kFetchCases[] = {{"UseDeclareFetch=0;", 0},
                                 {"UseDeclareFetch=0;", 1},
                                 {"UseDeclareFetch=0;", 333},
                                 {"UseDeclareFetch=1;Fetch=100;", 0},
                                 {"UseDeclareFetch=1;Fetch=7;", 64}};

class RecordsetTest : public DatabaseTest
{
protected:
    // Opens the connection with the case's driver options and gives the record set its block size.
    void Prepare(Connection& connection, Recordset& rs, const FetchCase& c)
    {
        connection.SetMode(odbc::adModeRead);
        connection.Open(ReaderString() + c.driverOptions);
        rs.SetCacheSize(c.cacheSize);
    }

    void SetUp() override
    {
        DatabaseTest::SetUp();
        connection_.SetMode(odbc::adModeRead);
        connection_.Open(ReaderString());
    }

    // Opens the query as the data-access layer does: client-side static cursor, read-only.
    void OpenQuery(Recordset& rs, const std::string& sql, long cacheSize = 0)
    {
        rs.SetCursorLocation(odbc::adUseClient);
        rs.SetCursorType(odbc::adOpenStatic);
        rs.SetCacheSize(cacheSize);
        rs.Open(sql, connection_, odbc::adOpenStatic, odbc::adLockReadOnly, odbc::adCmdText);
    }

    Variant Single(const std::string& sql, odbc::DataTypeEnum* type = nullptr)
    {
        Recordset rs;
        OpenQuery(rs, sql);
        EXPECT_EQ(rs.RecordCount(), 1);
        const odbc::Field field = rs.GetFields().Item(0L);
        if (type != nullptr) {
            *type = field.Type();
        }
        return field.Value();
    }

    Connection connection_;
};

Decimal MakeDecimal(uint8_t scale, bool negative, uint64_t lo64, uint32_t hi32 = 0)
{
    Decimal d;
    d.scale = scale;
    d.sign = negative ? Decimal::kNegative : 0;
    d.hi32 = hi32;
    d.lo64 = lo64;
    return d;
}

TEST_F(RecordsetTest, ValuesOfEveryTypeFamilyAndTheirNulls)
{
    const struct
    {
        const char* literal;
        const char* sqlType;
        odbc::DataTypeEnum adoType;
        Variant expected;
    } cases[] = {
        {"-7", "SMALLINT", odbc::adSmallInt, Variant::I2(-7)},
        {"-2147483648", "INTEGER", odbc::adInteger, Variant::I4(-2147483647 - 1)},
        {"9000000000", "BIGINT", odbc::adBigInt, Variant::I8(9000000000)},
        {"1.5", "REAL", odbc::adSingle, Variant::R4(1.5f)},
        {"-2.25", "DOUBLE PRECISION", odbc::adDouble, Variant::R8(-2.25)},
        {"12.50", "NUMERIC(10,2)", odbc::adNumeric, Variant::FromDecimal(MakeDecimal(2, false, 1250))},
        {"-0.001", "NUMERIC(8,3)", odbc::adNumeric, Variant::FromDecimal(MakeDecimal(3, true, 1))},
        {"123456789012345678901234567", "NUMERIC(30,0)", odbc::adNumeric,
         Variant::FromDecimal(MakeDecimal(0, false, 0xF158F2A82C9F4B87ull, 0x661EFDu))},
        {"'true'", "BOOLEAN", odbc::adBoolean, Variant::Bool(true)},
        {"'false'", "BOOLEAN", odbc::adBoolean, Variant::Bool(false)},
        {"'abc'", "VARCHAR(10)", odbc::adVarWChar, Variant::Text("abc")},
        {"''", "VARCHAR(10)", odbc::adVarWChar, Variant::Text("")},
        {"'ab'", "CHAR(4)", odbc::adWChar, Variant::Text("ab  ")},
        {"'some text'", "TEXT", odbc::adLongVarWChar, Variant::Text("some text")},
        {"'2024-09-01'", "DATE", odbc::adDBDate, Variant::Date(45536.0)},
        {"'1900-01-01 12:00:00'", "TIMESTAMP", odbc::adDBTimeStamp, Variant::Date(2.5)},
        {"'1899-12-29 06:00:00'", "TIMESTAMP", odbc::adDBTimeStamp, Variant::Date(-1.25)},
        {"'18:00:00'", "TIME", odbc::adDBTime, Variant::Date(0.75)},
        {"12.34", "MONEY", odbc::adCurrency, Variant::Currency(123400)},
        {"-1234567.89", "MONEY", odbc::adCurrency, Variant::Currency(-12345678900)},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "UUID", odbc::adGUID, Variant()},
        {"'\\x0102'", "BYTEA", odbc::adLongVarBinary, Variant()},
    };
    for (const auto& c : cases) {
        const std::string cast = std::string("CAST(") + c.literal + " AS " + c.sqlType + ")";
        SCOPED_TRACE(cast);
        odbc::DataTypeEnum type = odbc::adEmpty;
        const Variant value = Single("SELECT " + cast, &type);
        EXPECT_EQ(type, c.adoType);
        EXPECT_EQ(value.Type(), c.expected.Type());
        EXPECT_EQ(value, c.expected);

        Recordset nulls;
        OpenQuery(nulls, std::string("SELECT CAST(NULL AS ") + c.sqlType + ")");
        const odbc::Field field = nulls.GetFields().Item(0L);
        EXPECT_EQ(field.Type(), c.adoType);
        EXPECT_EQ(field.Value().Type(), odbc::VT_NULL);
        EXPECT_EQ(field.Status(), odbc::adFieldIsNull);
    }
}

TEST_F(RecordsetTest, TimestampKeepsMilliseconds)
{
    const Variant value = Single("SELECT CAST('2024-09-01 10:20:30.125' AS TIMESTAMP)");
    ASSERT_EQ(value.Type(), odbc::VT_DATE);
    const double milliseconds = (value.OleDate() - 45536.0) * 86400000.0;
    EXPECT_NEAR(milliseconds, ((10 * 60 + 20) * 60 + 30) * 1000.0 + 125, 0.01);
}

TEST_F(RecordsetTest, TextArrivesAsWindows1252)
{
    const struct
    {
        const char* expression;
        const char* expected;
    } cases[] = {
        // e acute, euro sign, right single quote, o umlaut, no-break space
        {"chr(233) || chr(8364) || chr(8217) || chr(246) || chr(160)", "\xE9\x80\x92\xF6\xA0"},
        // Greek omega, an emoji beyond the basic plane, a CJK character: absent from Windows-1252
        {"'a' || chr(937) || 'b' || chr(128512) || 'c' || chr(20013)", "a?b?c?"},
        // Runs of plain letters around a surrogate pair and an accent, at and across the
        // eight-character steps the conversion takes through plain text
        {"'abcdefg' || chr(128512) || 'hijklmno' || chr(233) || 'pq'", "abcdefg?hijklmno\xE9pq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        for (const char* type : {"VARCHAR(20)", "TEXT"}) {
            const Variant value = Single(std::string("SELECT CAST(") + c.expression + " AS " + type + ")");
            ASSERT_EQ(value.Type(), odbc::VT_BSTR);
            EXPECT_EQ(value.TextValue(), c.expected);
        }
    }
    // Plain text in the sixteen-character steps the conversion takes through longer text, an
    // accent at the end of a step, a pair of surrogates across a step's end, the tail after it.
    EXPECT_EQ(Single("SELECT CAST(repeat('a', 16) || 'bcdefghijklmnop' || chr(233) || repeat('q', 15) || "
                     "chr(128512) || repeat('r', 17) AS VARCHAR(80))")
                  .TextValue(),
              std::string(16, 'a') + "bcdefghijklmnop\xE9" + std::string(15, 'q') + "?" +
                  std::string(17, 'r'));
    // Plain text that ends with a sixteen-character step: nothing after it is read (the driver
    // leaves a terminator there).
    for (const int length : {16, 32}) {
        for (const char* type : {"VARCHAR(80)", "TEXT"}) {
            SCOPED_TRACE(std::to_string(length) + " " + type);
            const Variant value =
                Single("SELECT CAST(repeat('h', " + std::to_string(length) + ") AS " + type + ")");
            EXPECT_EQ(value.TextValue(), std::string(static_cast<std::size_t>(length), 'h'));
        }
    }
    // The query text itself is Windows-1252 too.
    EXPECT_EQ(Single("SELECT CAST('\xE9t\xE9 \x80' AS VARCHAR(10))").TextValue(), "\xE9t\xE9 \x80");
}

TEST_F(RecordsetTest, LongTextIsReadWhole)
{
    // Too wide to bind in row arrays: read piece by piece.
    Recordset rs;
    OpenQuery(rs, "SELECT CAST(repeat('ab' || chr(8364), 20000) AS VARCHAR(60000)) AS big, g AS n, "
                  "CAST(NULL AS VARCHAR(40000)) AS nothing FROM generate_series(1, 3) AS g ORDER BY g");
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        expected += "ab\x80";
    }
    // A long type whose values exceed the size the driver reports for it.
    EXPECT_EQ(Single("SELECT CAST(repeat('ab' || chr(8364), 20000) AS TEXT)").TextValue(), expected);
    ASSERT_EQ(rs.RecordCount(), 3);
    const odbc::Fields fields = rs.GetFields();
    for (int64_t row = 1; row <= 3; ++row) {
        ASSERT_FALSE(rs.IsEOF());
        EXPECT_EQ(fields.Item("big").Value().TextValue(), expected);
        EXPECT_EQ(fields.Item("big").Status(), odbc::adFieldOK);
        EXPECT_EQ(fields.Item("n").Value().Int(), row);
        EXPECT_TRUE(fields.Item("nothing").Value().IsNull());
        rs.MoveNext();
    }
    EXPECT_TRUE(rs.IsEOF());
}

// 5000 rows: g, a text that is NULL every seventh row, and g / 2 as a decimal.
const char kManyRows[] =
    "SELECT g, CAST(CASE WHEN g % 7 = 0 THEN NULL ELSE 'r' || g || chr(233) END AS VARCHAR(20)) "
    "AS t, CAST(g AS NUMERIC(9,1)) / 2 AS half FROM generate_series(1, 5000) AS g ORDER BY g";

// Whether the current row is row g of kManyRows; with view, the text is read where the record set
// holds it.
::testing::AssertionResult IsManyRowsRow(const odbc::Fields& fields, int g, bool view)
{
    if (fields.Item("g").Value().Int() != g) {
        return ::testing::AssertionFailure()
               << "row " << fields.Item("g").Value().Int() << " instead of " << g;
    }
    const Variant t = view ? fields.Item("t").ValueView() : fields.Item("t").Value();
    const std::string expected = g % 7 == 0 ? "(null)" : "r" + std::to_string(g) + "\xE9";
    const std::string actual = t.IsNull() ? "(null)" : std::string(t.TextValue());
    if (actual != expected) {
        return ::testing::AssertionFailure() << "row " << g << ": t is " << actual << ", not " << expected;
    }
    if (fields.Item("half").Value().DecimalValue().ToDouble() != g / 2.0) {
        return ::testing::AssertionFailure() << "row " << g << ": half is not " << g / 2.0;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(RecordsetTest, RowsOfManyBlocksKeepTheirOrderAndValues)
{
    for (const FetchCase& c : kFetchCases) {
        SCOPED_TRACE(std::string(c.driverOptions) + " cache " + std::to_string(c.cacheSize));
        Connection connection;
        Recordset rs;
        rs.SetCursorLocation(odbc::adUseClient);
        Prepare(connection, rs, c);
        rs.Open(kManyRows, connection, odbc::adOpenStatic);
        ASSERT_EQ(rs.RecordCount(), 5000);
        const odbc::Fields fields = rs.GetFields();
        for (int g = 1; g <= 5000; ++g) {
            ASSERT_FALSE(rs.IsEOF());
            ASSERT_TRUE(IsManyRowsRow(fields, g, false));
            rs.MoveNext();
        }
        EXPECT_TRUE(rs.IsEOF());
        // Free movement over the whole result: back to the first row.
        rs.MoveFirst();
        EXPECT_EQ(fields.Item("g").Value().Int(), 1);
    }
}

TEST_F(RecordsetTest, TextLongerThanTheReportedWidthIsReadWhole)
{
    // The driver reports 255 characters for VARCHAR without a length, whatever the values hold.
    // Rows of such values in fetch blocks of several sizes, and one row at a time beside a TEXT
    // column (read piece by piece).
    const struct
    {
        const char* extraColumn;
        long cacheSize;
    } cases[] = {{"", 1}, {"", 3}, {"", 0}, {", CAST('t' AS TEXT) AS other", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cache ") + std::to_string(c.cacheSize) + c.extraColumn);
        Recordset rs;
        OpenQuery(rs,
                  std::string("SELECT g, CAST(repeat(chr(233), g * g * 100) AS VARCHAR) AS wide, "
                              "CAST(CASE WHEN g = 2 THEN NULL ELSE 'short' END AS VARCHAR) AS narrow") +
                      c.extraColumn + " FROM generate_series(1, 4) AS g ORDER BY g",
                  c.cacheSize);
        ASSERT_EQ(rs.RecordCount(), 4);
        const odbc::Fields fields = rs.GetFields();
        for (int g = 1; g <= 4; ++g) {
            SCOPED_TRACE(g);
            const odbc::Field wide = fields.Item("wide");
            EXPECT_EQ(wide.Value().TextValue(), std::string(static_cast<std::size_t>(g * g * 100), '\xE9'));
            EXPECT_EQ(wide.Status(), odbc::adFieldOK);
            EXPECT_EQ(fields.Item("narrow").Value().TextValue(), g == 2 ? "" : "short");
            EXPECT_EQ(fields.Item("narrow").Value().IsNull(), g == 2);
            rs.MoveNext();
        }
    }
}

TEST_F(RecordsetTest, FieldsByPositionAndByName)
{
    Recordset rs;
    OpenQuery(rs, "SELECT 1 AS Alpha, CAST('x' AS VARCHAR(3)) AS beta");
    const odbc::Fields fields = rs.GetFields();
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields.Item(0L).Name(), "alpha"); // PostgreSQL folds unquoted names
    EXPECT_EQ(fields.Item(1L).Name(), "beta");
    EXPECT_EQ(fields.Item("ALPHA").Value().Int(), 1);
    EXPECT_EQ(fields.Item("Beta").Value().TextValue(), "x");
    for (const auto& lookup :
         {std::function<void()>([&] { fields.Item(2L); }), std::function<void()>([&] { fields.Item(-1L); }),
          std::function<void()>([&] { fields.Item("gamma"); })}) {
        try {
            lookup();
            ADD_FAILURE() << "found a field that does not exist";
        } catch (const ComError& error) {
            EXPECT_EQ(error.Error(), odbc::hr::kItemNotFound);
        }
    }
}

TEST_F(RecordsetTest, NavigationAcrossFetchBlocks)
{
    // Row counts around the block boundaries of the block sizes, and the automatic size.
    for (long cacheSize : {1L, 2L, 3L, 0L}) {
        for (int rows : {0, 1, 2, 3, 4, 5, 7}) {
            SCOPED_TRACE("cache " + std::to_string(cacheSize) + ", rows " + std::to_string(rows));
            Recordset rs;
            OpenQuery(rs,
                      "SELECT g, CAST('row ' || g AS VARCHAR(12)) AS label, CASE WHEN g % 2 = 0 THEN NULL "
                      "ELSE CAST(g AS NUMERIC(5,1)) / 2 END AS half FROM generate_series(1, " +
                          std::to_string(rows) + ") AS g ORDER BY g",
                      cacheSize);
            EXPECT_EQ(rs.State(), odbc::adStateOpen);
            EXPECT_EQ(rs.RecordCount(), rows);
            EXPECT_EQ(rs.IsBOF() && rs.IsEOF(), rows == 0);
            if (rows == 0) {
                EXPECT_THROW(rs.MoveFirst(), ComError);
                EXPECT_THROW(rs.GetFields().Item(0L).Value(), ComError);
                continue;
            }
            for (int pass = 0; pass < 2; ++pass) {
                rs.MoveFirst();
                const odbc::Fields fields = rs.GetFields();
                for (int g = 1; g <= rows; ++g) {
                    ASSERT_FALSE(rs.IsEOF());
                    EXPECT_FALSE(rs.IsBOF());
                    EXPECT_EQ(fields.Item(0L).Value().Int(), g);
                    EXPECT_EQ(fields.Item(1L).Value().TextValue(), "row " + std::to_string(g));
                    const Variant half = fields.Item(2L).Value();
                    if (g % 2 == 0) {
                        EXPECT_TRUE(half.IsNull());
                    } else {
                        EXPECT_DOUBLE_EQ(half.DecimalValue().ToDouble(), g / 2.0);
                    }
                    rs.MoveNext();
                }
                EXPECT_TRUE(rs.IsEOF());
                EXPECT_THROW(rs.MoveNext(), ComError);
                EXPECT_THROW(rs.GetFields().Item(0L).Value(), ComError);
            }
        }
    }
}

TEST_F(RecordsetTest, RecordCountAsTheCursorTells)
{
    // A server-side forward-only cursor cannot tell its count; the client-side cursor can.
    Recordset serverSide;
    serverSide.Open("SELECT g FROM generate_series(1, 4) AS g", connection_, odbc::adOpenForwardOnly);
    EXPECT_EQ(serverSide.RecordCount(), -1);
    serverSide.MoveFirst();
    EXPECT_EQ(serverSide.GetFields().Item(0L).Value().Int(), 1);
    // Closed first: its results are pending until then, and a connection to SQL Server serves one
    // statement with pending results.
    serverSide.Close();

    Recordset clientSide;
    clientSide.SetCursorLocation(odbc::adUseClient);
    clientSide.Open("SELECT g FROM generate_series(1, 4) AS g", connection_, odbc::adOpenForwardOnly);
    EXPECT_EQ(clientSide.CursorType(), odbc::adOpenStatic);
    EXPECT_EQ(clientSide.RecordCount(), 4);
}

TEST_F(RecordsetTest, AForwardOnlyCursorHoldsOneBlockAtATime)
{
    for (const FetchCase& c : kFetchCases) {
        SCOPED_TRACE(std::string(c.driverOptions) + " cache " + std::to_string(c.cacheSize));
        Connection connection;
        Recordset rs;
        Prepare(connection, rs, c);
        rs.Open(kManyRows, connection, odbc::adOpenForwardOnly);
        ASSERT_TRUE(rs.Streaming());
        EXPECT_EQ(rs.RecordCount(), -1);
        EXPECT_FALSE(rs.IsBOF());
        const odbc::Fields fields = rs.GetFields();
        for (int g = 1; g <= 5000; ++g) {
            ASSERT_FALSE(rs.IsEOF());
            ASSERT_TRUE(IsManyRowsRow(fields, g, true));
            if (g == 1 && c.cacheSize != 1) {
                // Still on the first block: the first row can be had again.
                rs.MoveNext();
                rs.MoveFirst();
                ASSERT_EQ(fields.Item("g").Value().Int(), 1);
            }
            rs.MoveNext();
        }
        EXPECT_TRUE(rs.IsEOF());
        EXPECT_FALSE(rs.IsBOF());
        EXPECT_THROW(rs.MoveNext(), ComError);
        try {
            rs.MoveFirst();
            ADD_FAILURE() << "MoveFirst went back over blocks no longer held";
        } catch (const ComError& error) {
            EXPECT_EQ(error.Error(), odbc::hr::kCantFetchBackwards);
        }
        rs.Close();
        EXPECT_FALSE(rs.Streaming());
    }

    // Nothing to read: at BOF and EOF at once, as a client-side cursor is.
    Recordset empty;
    empty.Open("SELECT g FROM generate_series(1, 0) AS g", connection_, odbc::adOpenForwardOnly);
    EXPECT_TRUE(empty.IsBOF());
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_THROW(empty.MoveFirst(), ComError);
}

TEST_F(RecordsetTest, AForwardOnlyCursorNeedsTheMemoryOfABlockNotOfTheResult)
{
    const std::string sql = "SELECT g, repeat('x', 40) || g AS t FROM generate_series(1, 600000) AS g";
    Recordset all;
    OpenQuery(all, sql);
    const std::size_t whole = all.MemoryBytes();
    all.Close();

    Recordset rs;
    rs.Open(sql, connection_, odbc::adOpenForwardOnly);
    std::size_t most = 0;
    long rows = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        most = std::max(most, rs.MemoryBytes());
        ++rows;
    }
    EXPECT_EQ(rows, 600000);
    // The whole result takes some 35 MB; two blocks stay within their two chunks of memory.
    EXPECT_GT(whole, 24u << 20);
    EXPECT_LE(most, 2 * odbc::ResultSet::kFetchBudget + (1u << 20));
    EXPECT_LT(most, whole / 2);
}

TEST_F(RecordsetTest, AFetchFailingAfterTheFirstBlockThrowsFromMoveNext)
{
    // Through a server cursor of 100 rows a fetch, the division fails in the third fetch: the rows
    // before it are delivered, then MoveNext throws with the server's message.
    Connection connection;
    connection.SetMode(odbc::adModeRead);
    connection.Open(ReaderString() + "UseDeclareFetch=1;Fetch=100;");
    Recordset rs;
    rs.SetCacheSize(50);
    rs.Open("SELECT g, 10 / (250 - g) AS q FROM generate_series(1, 400) AS g", connection,
            odbc::adOpenForwardOnly);
    int read = 0;
    try {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            ASSERT_EQ(rs.GetFields().Item("g").Value().Int(), read + 1);
            ++read;
        }
        ADD_FAILURE() << "the rows ended without the failure";
    } catch (const ComError& error) {
        EXPECT_NE(error.Description().find("division by zero"), std::string::npos) << error.Description();
        ASSERT_FALSE(connection.GetErrors().empty());
        EXPECT_NE(connection.GetErrors().front().description.find("division by zero"), std::string::npos);
    }
    EXPECT_EQ(read, 200);
    EXPECT_TRUE(rs.IsEOF());
    rs.Close();

    // The connection serves the next query.
    Recordset next;
    next.Open("SELECT 7", connection, odbc::adOpenForwardOnly);
    EXPECT_EQ(next.GetFields().Item(0L).Value().Int(), 7);
}

TEST_F(RecordsetTest, RowsOutliveTheConnection)
{
    auto rs = std::make_unique<Recordset>();
    OpenQuery(
        *rs,
        "SELECT g, CAST(repeat('v', 20 + g) AS VARCHAR(40)) AS t FROM generate_series(1, 3) AS g ORDER BY g");
    connection_.Close();
    rs->MoveNext();
    EXPECT_EQ(rs->GetFields().Item(0L).Value().Int(), 2);
    // A view lends the record set's text; a value owns its copy beyond the record set's life.
    EXPECT_EQ(rs->GetFields().Item("t").ValueView().TextValue(), std::string(22, 'v'));
    const Variant kept = rs->GetFields().Item("t").Value();
    rs->Close();
    EXPECT_EQ(rs->State(), odbc::adStateClosed);
    EXPECT_THROW(rs->IsEOF(), ComError);
    rs.reset();
    EXPECT_EQ(kept.TextValue(), std::string(22, 'v'));
}

TEST_F(RecordsetTest, ClosedRecordsetRefusesWork)
{
    Recordset rs;
    OpenQuery(rs, "SELECT 1");
    rs.Close();
    EXPECT_EQ(rs.State(), odbc::adStateClosed);
    for (const auto& call :
         {std::function<void()>([&] { rs.IsEOF(); }), std::function<void()>([&] { rs.MoveNext(); }),
          std::function<void()>([&] { rs.RecordCount(); }),
          std::function<void()>([&] { rs.GetFields().Count(); })}) {
        try {
            call();
            ADD_FAILURE() << "worked on a closed record set";
        } catch (const ComError& error) {
            EXPECT_EQ(error.Error(), odbc::hr::kObjectClosed);
        }
    }
    // The same object opens again.
    OpenQuery(rs, "SELECT 2");
    EXPECT_EQ(rs.GetFields().Item(0L).Value().Int(), 2);
}

TEST_F(RecordsetTest, QueryErrorsCarryTheDiagnostics)
{
    const struct
    {
        const char* sql;
        uint32_t hresult;
        const char* sqlState;
        const char* text;
    } cases[] = {
        {"SELEC 1", 0x80040E14, "42601", "syntax error"},
        {"SELECT * FROM no_such_table", 0x80040E37, "42P01", "does not exist"},
        {"SELECT 1 / 0", 0x80004005, "22012", "division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Recordset rs;
        try {
            OpenQuery(rs, c.sql);
            ADD_FAILURE() << "the query ran";
        } catch (const ComError& error) {
            EXPECT_EQ(static_cast<uint32_t>(error.Error()), c.hresult);
            EXPECT_EQ(error.Source(), odbc::kProviderSource);
            EXPECT_NE(error.Description().find(c.text), std::string::npos) << error.Description();
            ASSERT_FALSE(connection_.GetErrors().empty());
            EXPECT_EQ(connection_.GetErrors().front().sqlState, c.sqlState);
            EXPECT_EQ(connection_.GetErrors().front().description, error.Description());
            EXPECT_EQ(error.ErrorRecords().size(), connection_.GetErrors().size());
        }
        EXPECT_EQ(rs.State(), odbc::adStateClosed);
    }
    // The connection goes on working.
    EXPECT_EQ(Single("SELECT 5").Int(), 5);
}

} // namespace
