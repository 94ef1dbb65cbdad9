/*
 * Tests sqlite::Database and sqlite::Query against a fresh file database per test, holding table
 * att keyed by (stdkey, attdate). For Database the tests cover Execute's change count and
 * multi-statement text, formatted SQL, close and reopen, replacing the connection, a busy close,
 * change stamps and key derivation. For Query they cover stepping, column lookup by name,
 * re-preparing, failed runs and parameter binding. Rows renders results as joined strings, so a
 * whole table can be compared in one expectation.
 */
#include "foundation/xstring.h"
#include "sqlite/sqlitequery.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

// These flags are used for every open that may create the database file.
constexpr int ReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

class SqliteWrapper : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("Attendance.db").toStdString();
        db_.Open(path_.c_str(), nullptr, ReadWriteCreate);
        db_.Execute("CREATE TABLE att (stdkey VARCHAR(100), attdate DATETIME, reason VARCHAR(100), "
                    "newcode VARCHAR(100), PRIMARY KEY (stdkey, attdate))");
    }

    // The named columns of every row as "a|b|...", NULL shown as "<null>".
    std::vector<std::string> Rows(const char* sql, std::initializer_list<const char*> columns)
    {
        std::vector<std::string> rows;
        sqlite::Query q(db_, sql);
        while (q.Step()) {
            std::string row;
            for (const char* column : columns) {
                const char* value = q.StringColumn(column);
                // The separator goes only between columns: a row with 'x' and then NULL becomes
                // "x|<null>".
                row += row.empty() ? "" : "|";
                // StringColumn gives a null pointer for SQL NULL. It is shown as "<null>" so that
                // it stays distinct from the empty text "".
                row += value != nullptr ? value : "<null>";
            }
            rows.push_back(row);
        }
        return rows;
    }

    using Rowset = std::vector<std::string>;

    QTemporaryDir dir_;
    std::string path_;
    sqlite::Database db_;
};

// ---- Database

TEST_F(SqliteWrapper, ExecuteReturnsTheChangeCount)
{
    struct Case
    {
        const char* sql;
        int changes;
    };
    // The statements run in order on one table, so each count depends on the rows left by the
    // earlier ones. After the final delete only stdkey '1' remains, with newcode set to '' by the
    // update of all rows.
    const Case cases[] = {
        {"INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A'), ('2', '2015-03-02', 'r', 'T')", 2},
        {"UPDATE att SET newcode = 'E' WHERE stdkey = 'nobody'", 0},
        {"UPDATE att SET newcode = 'E' WHERE stdkey = '1'", 1},
        {"UPDATE att SET newcode = ''", 2},
        {"DELETE FROM att WHERE stdkey = '2'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db_.Execute(c.sql), c.changes) << c.sql;
    }
    EXPECT_EQ(Rows("SELECT stdkey, newcode FROM att", {"stdkey", "newcode"}), Rowset{"1|"});
}

TEST_F(SqliteWrapper, ExecuteRunsEveryStatementOfTheText)
{
    // Both inserts sit in one text between begin and commit. Finding both dates shows that Execute
    // did not stop after the first statement.
    db_.Execute("begin transaction; INSERT INTO att VALUES ('1', '2015-03-02', NULL, 'A'); "
                "INSERT INTO att VALUES ('1', '2015-03-03', NULL, 'T'); commit transaction");
    EXPECT_EQ(Rows("SELECT attdate FROM att ORDER BY attdate", {"attdate"}),
              (Rowset{"2015-03-02", "2015-03-03"}));
}

TEST_F(SqliteWrapper, FormattedSqlInsertsTextUnchangedOrQuoted)
{
    // %s places the text as given (the caller doubled the quote); %q doubles it itself.
    db_.ExecuteFormat("INSERT INTO att VALUES ('%s', '%s', '%q', %d)", "O''Brien", std::string("2015-03-02"),
                      "it's", 7);
    // As SQLite's printf works, %Q writes the quotes itself and writes NULL for a null pointer, so
    // reason is stored as NULL. %lld carries 9000000000, a value beyond a 32-bit int.
    db_.ExecuteFormat("INSERT INTO att VALUES (%Q, '%s', %Q, '%lld')", XString("x'y"), XString("2015-03-03"),
                      static_cast<const char*>(nullptr), static_cast<long long>(9000000000));
    EXPECT_EQ(Rows("SELECT * FROM att ORDER BY attdate", {"stdkey", "attdate", "reason", "newcode"}),
              (Rowset{"O'Brien|2015-03-02|it's|7", "x'y|2015-03-03|<null>|9000000000"}));
}

TEST_F(SqliteWrapper, DataSurvivesCloseAndReopen)
{
    db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A')");
    db_.Close();
    EXPECT_FALSE(db_.IsOpen());
    db_.Close(); // closing a closed database is harmless
    // Opening with an empty password must leave no key, as GetKey's zero length checks below.
    db_.Open(path_.c_str(), "", ReadWriteCreate);
    EXPECT_TRUE(db_.IsOpen());
    EXPECT_STREQ(db_.Path(), path_.c_str());
    EXPECT_EQ(db_.Flags(), ReadWriteCreate);
    EXPECT_EQ(db_.GetKey().length, 0);
    EXPECT_EQ(Rows("SELECT newcode FROM att", {"newcode"}), Rowset{"A"});
}

TEST_F(SqliteWrapper, OpeningAgainReplacesTheConnection)
{
    db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A')");
    // This statement is prepared on the first connection before Open replaces it.
    sqlite::Query early(db_, "SELECT newcode FROM att");
    const std::string other = QDir(dir_.path()).filePath("Other.db").toStdString();
    db_.Open(other.c_str(), nullptr, ReadWriteCreate);
    EXPECT_STREQ(db_.Path(), other.c_str());
    // Other.db has no table att, so the new connection rejects the statement.
    EXPECT_THROW(db_.Execute("SELECT * FROM att"), sqlite::SqlError);
    // A statement prepared before keeps working on the connection it was prepared on.
    ASSERT_TRUE(early.Step());
    EXPECT_STREQ(early.StringColumn("newcode"), "A");
}

TEST_F(SqliteWrapper, CloseFailsWhileAStatementIsAliveAndKeepsTheConnection)
{
    // A live prepared statement is what makes Close fail with SQLITE_BUSY.
    sqlite::Query q(db_, "SELECT * FROM att");
    try {
        db_.Close();
        FAIL() << "no exception";
    } catch (const sqlite::BusyError& e) {
        EXPECT_EQ(e.Code(), SQLITE_BUSY);
        EXPECT_STREQ(e.Message(), "failed");
        // The expected text "(failed) (sqlite::Database::Close)" is 34 characters long. Finding it
        // at size minus 34 proves that what() ends with it.
        EXPECT_EQ(std::string(e.what()).find("(failed) (sqlite::Database::Close)"),
                  std::string(e.what()).size() - 34);
    }
    EXPECT_TRUE(db_.IsOpen());
    EXPECT_EQ(db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A')"), 1);
    // Once the statement is finalized, nothing holds the connection and Close succeeds.
    q.Finalize();
    db_.Close();
    EXPECT_FALSE(db_.IsOpen());
}

TEST_F(SqliteWrapper, DestroyingTheDatabaseBeforeItsQueryDoesNotThrow)
{
    // The database is destroyed first while the query still holds its statement; neither
    // destruction may throw.
    auto db = std::make_unique<sqlite::Database>();
    db->Open(path_.c_str(), nullptr, ReadWriteCreate);
    auto q = std::make_unique<sqlite::Query>(*db, "SELECT * FROM att");
    EXPECT_NO_THROW(db.reset());
    EXPECT_NO_THROW(q.reset());
}

// A stamp moves with every change to the content, whoever made it, and with nothing else; the later
// reading may be taken inside the transaction that relies on it.
TEST_F(SqliteWrapper, ChangeStampMovesWithEveryChangeOfTheContent)
{
    db_.Execute("INSERT INTO att (stdkey, attdate, newcode) VALUES ('1001', '2015-03-02', 'A')");
    enum class By
    {
        Nobody,
        Self,
        Other
    };
    const struct
    {
        const char* name;
        By by;
        const char* sql;
        bool moves;
    } cases[] = {
        {"nothing", By::Nobody, "", false},
        {"read by another connection", By::Other, "SELECT * FROM att", false},
        {"rolled back by another connection", By::Other, "BEGIN; DELETE FROM att; ROLLBACK", false},
        {"an update that matched nothing", By::Self, "UPDATE att SET newcode = 'T' WHERE stdkey = 'x'",
         false},
        {"a row changed by this connection", By::Self, "UPDATE att SET newcode = 'T'", true},
        {"a row changed by another connection", By::Other, "UPDATE att SET newcode = 'X'", true},
        {"a table made by this connection", By::Self, "CREATE TABLE other (a)", true},
        {"a table dropped by another connection", By::Other, "CREATE TABLE gone (a); DROP TABLE gone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case takes its first stamp outside any transaction.
        ASSERT_FALSE(db_.InTransaction());
        const sqlite::ChangeStamp before = db_.TakeChangeStamp();
        if (c.by == By::Self) {
            db_.Execute(c.sql);
        } else if (c.by == By::Other) {
            // The second connection is opened, used and destroyed inside this branch, so its work
            // is finished before the later stamp is read.
            sqlite::Database other;
            other.Open(path_.c_str(), nullptr, SQLITE_OPEN_READWRITE);
            other.Execute(c.sql);
        }
        db_.Execute("BEGIN");
        EXPECT_TRUE(db_.InTransaction());
        EXPECT_EQ(db_.TakeChangeStamp() != before, c.moves);
        db_.Execute("ROLLBACK");
        // This drops the table made by the CREATE TABLE case, so later cases see the same schema;
        // the table 'gone' is dropped by its own case's SQL.
        db_.Execute("DROP TABLE IF EXISTS other");
    }
}

TEST(SqliteKey, PasswordGivesTheMd5DigestOrNoKey)
{
    struct Case
    {
        const char* password;
        int32_t length;
        const char* hex;
    };
    const Case cases[] = {
        {nullptr, 0, "00000000000000000000000000000000"},
        {"", 0, "00000000000000000000000000000000"},
        {"abc", 16, "900150983cd24fb0d6963f7d28e17f72"},
        {"secret", 16, "5eb65d433a752f20d1da4eb86c784c8a"},
    };
    for (const Case& c : cases) {
        // A null and an empty password both give length 0 with every byte zero; the other
        // passwords fill all 16 bytes.
        const sqlite::Key key = sqlite::Key::FromPassword(c.password);
        std::string hex;
        // Each byte becomes two lowercase digits, high nibble first: 0x5e gives "5e".
        for (unsigned char byte : key.bytes) {
            const char digits[] = "0123456789abcdef";
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
        EXPECT_EQ(key.length, c.length) << (c.password ? c.password : "(null)");
        EXPECT_EQ(hex, c.hex) << (c.password ? c.password : "(null)");
    }
}

TEST_F(SqliteWrapper, PasswordIsRefusedAndLeavesTheDatabaseClosed)
{
    db_.Close();
    // The open with a password throws and leaves no connection, so the later Execute fails too.
    EXPECT_THROW(db_.Open(path_.c_str(), "secret", ReadWriteCreate), sqlite::SqlError);
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_THROW(db_.Execute("SELECT 1"), sqlite::SqlError);
}

// ---- Query

TEST_F(SqliteWrapper, StepWalksTheRowsAndStringColumnReadsThem)
{
    // Row 1 has a NULL reason and row 2 an empty newcode, so both a null pointer and "" can be
    // checked.
    db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', NULL, 'A'), ('2', '2015-03-03', 'sick', '')");
    sqlite::Query q(db_, "SELECT stdkey, reason, newcode FROM att ORDER BY stdkey");
    ASSERT_TRUE(q.Step());
    EXPECT_STREQ(q.StringColumn("stdkey"), "1");
    EXPECT_EQ(q.StringColumn("reason"), nullptr);
    EXPECT_STREQ(q.StringColumn("newcode"), "A");
    ASSERT_TRUE(q.Step());
    EXPECT_STREQ(q.StringColumn("reason"), "sick");
    EXPECT_STREQ(q.StringColumn("newcode"), "");
    // Reads by index within the same current row.
    EXPECT_STREQ(q.StringColumnAt(0), "2");
    // Step returns false after the last row.
    EXPECT_FALSE(q.Step());
}

TEST_F(SqliteWrapper, FindColumnIgnoresLetterCaseAndTakesTheFirstMatch)
{
    db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A')");
    // Two result columns are named Code and CODE. Lookup ignores letter case and takes the first
    // match, index 1, so reason's 'r' is never returned.
    sqlite::Query q(db_, "SELECT stdkey, newcode AS Code, reason AS CODE FROM att");
    ASSERT_TRUE(q.Step());
    struct Case
    {
        const char* name;
        int index;
        const char* value;
    };
    const Case cases[] = {
        {"stdkey", 0, "1"}, {"STDKEY", 0, "1"}, {"StdKey", 0, "1"},
        {"code", 1, "A"},   {"CODE", 1, "A"},   {"Code", 1, "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(q.FindColumn(c.name), c.index) << c.name;
        EXPECT_STREQ(q.StringColumn(c.name), c.value) << c.name;
    }
    // A name is never matched by prefix. An empty name and index 3, past the three columns, also
    // throw.
    EXPECT_THROW(q.FindColumn("std"), sqlite::SqlError);
    EXPECT_THROW(q.FindColumn(""), sqlite::SqlError);
    EXPECT_THROW(q.StringColumnAt(3), sqlite::SqlError);
}

TEST_F(SqliteWrapper, SqlTextIsTheTextGivenOrEmpty)
{
    // A query built without SQL reports empty text, not a null pointer.
    sqlite::Query q(db_);
    EXPECT_STREQ(q.SqlText(), "");
    q.Prepare("SELECT * FROM att");
    EXPECT_STREQ(q.SqlText(), "SELECT * FROM att");
    q.PrepareFormat("SELECT * FROM %s WHERE stdkey = '%q'", "att", XString("O'Brien"));
    // SqlText holds the text after formatting, with %q's quote doubled.
    EXPECT_STREQ(q.SqlText(), "SELECT * FROM att WHERE stdkey = 'O''Brien'");
}

TEST_F(SqliteWrapper, PrepareReplacesTheStatement)
{
    db_.Execute("INSERT INTO att VALUES ('1', '2015-03-02', 'r', 'A'), ('2', '2015-03-02', 'r', 'T')");
    sqlite::Query q(db_, "SELECT newcode FROM att WHERE stdkey = '1'");
    ASSERT_TRUE(q.Step());
    // Prepare drops the statement mid-run; the new one starts from its own first row.
    q.Prepare("SELECT reason, newcode FROM att WHERE stdkey = '2'");
    ASSERT_TRUE(q.Step());
    EXPECT_STREQ(q.StringColumn("newcode"), "T");
    EXPECT_FALSE(q.Step());
}

TEST_F(SqliteWrapper, AFailedStepIsNotRaisedAgainWhenTheQueryIsFinalizedOrReused)
{
    sqlite::Database other;
    other.Open(path_.c_str(), "", SQLITE_OPEN_READWRITE);
    // The other connection holds the write lock, and the short busy timeout makes the update fail
    // quickly with BusyError.
    other.Execute("BEGIN IMMEDIATE");
    db_.SetBusyTimeout(10);

    sqlite::Query q(db_, "UPDATE att SET newcode = ''");
    EXPECT_THROW(q.Step(), sqlite::BusyError);
    EXPECT_NO_THROW(q.Finalize());

    q.Prepare("UPDATE att SET newcode = 'X'");
    EXPECT_THROW(q.Step(), sqlite::BusyError);
    other.Execute("COMMIT");
    // After COMMIT frees the lock, the re-prepared query runs normally.
    q.Prepare("SELECT COUNT(*) AS n FROM att");
    ASSERT_TRUE(q.Step());
    EXPECT_STREQ(q.StringColumn("n"), "0");
}

TEST_F(SqliteWrapper, BoundStatementsRunManyTimes)
{
    // Numbered parameters let the update and the insert share one set of four bindings placed in
    // different positions.
    sqlite::Query update(db_, "UPDATE att SET newcode = ?3, reason = ?4 WHERE stdkey = ?1 AND attdate = ?2");
    sqlite::Query insert(db_, "INSERT INTO att (stdkey, attdate, newcode, reason) VALUES (?1, ?2, ?3, ?4)");
    struct Mark
    {
        const char* stdkey;
        const char* date;
        const char* code;
        int changed; // rows the update changed (0: inserted)
    };
    // Mark 1 updates nothing and is inserted. Mark 3 repeats mark 1's key, so its update changes 1
    // row, setting code T, and no insert runs.
    const Mark marks[] = {
        {"1", "2015-03-02", "A", 0},
        {"2", "2015-03-02", "", 0},
        {"1", "2015-03-02", "T", 1},
        {"1", "2015-03-03", "A", 0},
    };
    for (const Mark& m : marks) {
        // Both statements get the same bindings for every mark, though at most one of them stores
        // the mark.
        for (sqlite::Query* q : {&update, &insert}) {
            q->BindText(1, m.stdkey);
            q->BindText(2, m.date);
            q->BindText(3, m.code);
            q->BindNull(4);
        }
        const int changed = update.Execute();
        EXPECT_EQ(changed, m.changed) << m.stdkey << m.date;
        if (changed == 0) {
            EXPECT_EQ(insert.Execute(), 1);
        }
    }
    EXPECT_EQ(Rows("SELECT * FROM att ORDER BY stdkey, attdate", {"stdkey", "attdate", "newcode", "reason"}),
              (Rowset{"1|2015-03-02|T|<null>", "1|2015-03-03|A|<null>", "2|2015-03-02||<null>"}));

    // A failing run leaves the statement usable.
    EXPECT_THROW(insert.Execute(), sqlite::SqlError);
    // The insert still holds the last mark's bindings, so the run above repeats key ('1',
    // '2015-03-03') and fails. Changing only the date lets this run succeed.
    insert.BindText(2, "2015-03-04");
    EXPECT_EQ(insert.Execute(), 1);

    // Reset clears the bindings: unbound parameters are NULL.
    sqlite::Query count(db_, "SELECT COUNT(*) AS n FROM att WHERE stdkey = ?");
    count.BindText(1, "1");
    ASSERT_TRUE(count.Step());
    EXPECT_STREQ(count.StringColumn("n"), "3");
    // After the reset, stdkey = NULL matches nothing, hence 0.
    count.Reset();
    ASSERT_TRUE(count.Step());
    EXPECT_STREQ(count.StringColumn("n"), "0");

    // Count was stepped again after the reset and not finished, so binding is refused.
    EXPECT_THROW(count.BindInt(1, 2), sqlite::SqlError) << "binding while a run is under way";
    count.Reset();
    // Only one row has stdkey 2.
    count.BindInt(1, 2);
    ASSERT_TRUE(count.Step());
    EXPECT_STREQ(count.StringColumn("n"), "1");
}

TEST_F(SqliteWrapper, TextBoundInPlaceIsReadWhereItLiesAndUnboundByTheRun)
{
    sqlite::Query insert(db_, "INSERT INTO att (stdkey, attdate, newcode) VALUES (?1, ?2, ?3)");
    std::string key = "1";
    std::string code = "A";
    // No copy is taken; the statement keeps pointing at the caller's string.
    insert.BindTextInPlace(1, key);
    insert.BindText(2, "2015-03-02");
    insert.BindTextInPlace(3, code);
    // The statement reads the caller's buffer at the run, not at the binding.
    code[0] = 'T';
    EXPECT_EQ(insert.Execute(), 1);

    // The run unbinds all (nothing may point at text that is gone): unbound parameters are NULL.
    key = "2";
    code = "overwritten";
    // Every parameter is unbound now, so this run inserts an all-NULL row.
    EXPECT_EQ(insert.Execute(), 1);

    // An empty view binds the empty text, not NULL; a failing run unbinds as well.
    insert.BindTextInPlace(1, std::string_view());
    insert.BindText(2, "2015-03-03");
    insert.BindTextInPlace(3, "");
    EXPECT_EQ(insert.Execute(), 1);
    insert.BindTextInPlace(1, std::string_view());
    insert.BindText(2, "2015-03-03");
    // Key '' with date 2015-03-03 repeats the row just inserted, so this run fails.
    EXPECT_THROW(insert.Execute(), sqlite::SqlError);
    insert.BindText(2, "2015-03-04");
    // Only parameter 2 was bound after the failed run, so key and code are NULL. This shows that
    // the failing run also unbound them.
    EXPECT_EQ(insert.Execute(), 1);

    // quote() keeps NULL and '' apart. ORDER BY attdate puts the row with a NULL date first.
    EXPECT_EQ(
        Rows("SELECT quote(stdkey) AS k, quote(attdate) AS d, quote(newcode) AS c FROM att ORDER BY attdate",
             {"k", "d", "c"}),
        (Rowset{"NULL|NULL|NULL", "'1'|'2015-03-02'|'T'", "''|'2015-03-03'|''", "NULL|'2015-03-04'|NULL"}));
}

} // namespace
