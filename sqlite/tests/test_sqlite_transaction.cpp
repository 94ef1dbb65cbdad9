/*
 * Tests how sqlite::Transaction and sqlite::Savepoint scope changes to the database. Each test
 * gets a fresh file database in a temporary directory, holding one text table t, and Count reads
 * back that table's row count through sqlite::Query. The cases check three things: only a
 * committed transaction keeps its insert; a savepoint undoes only its own insert unless it is
 * released; and beginning a transaction inside another throws SqlError while the outer one still
 * rolls back.
 */
#include "sqlite/sqlitequery.h"
#include "sqlite/sqlitetransaction.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class SqliteTransaction : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = QDir(dir_.path()).filePath("t.db").toStdString();
        db_.Open(path_.c_str(), nullptr, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        db_.Execute("CREATE TABLE t (v VARCHAR(10))");
    }

    int Count()
    {
        sqlite::Query query(db_, "SELECT COUNT(*) AS n FROM t");
        // Gives -1 when no row comes back, so a failed count can never match an expected 0 or 1.
        return query.Step() ? std::stoi(query.StringColumn("n")) : -1;
    }

    QTemporaryDir dir_;
    std::string path_;
    sqlite::Database db_;
};

enum class Leave
{
    Commit,
    Return,
    Throw,
};

struct Case
{
    const char* name;
    Leave leave;
    int rowsAfter;
};

TEST_F(SqliteTransaction, OnlyACommittedScopeKeepsItsChanges)
{
    const Case cases[] = {
        {"commit", Leave::Commit, 1},
        {"scope left without commit", Leave::Return, 0},
        {"exception", Leave::Throw, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the fixture's table, so each one starts by emptying it.
        db_.Execute("DELETE FROM t");
        try {
            // The transaction object dies at the end of the try block, whether by return or by
            // throw. The expected counts of 0 for Return and Throw require that leaving without
            // Commit undoes the insert.
            sqlite::Transaction transaction(db_);
            db_.Execute("INSERT INTO t VALUES ('a')");
            if (c.leave == Leave::Throw) {
                throw std::runtime_error("failure");
            }
            if (c.leave == Leave::Commit) {
                transaction.Commit();
                EXPECT_TRUE(transaction.IsCommitted());
            }
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(Count(), c.rowsAfter);
        // No transaction is left open: a new one can begin.
        EXPECT_NO_THROW(sqlite::Transaction(db_).Commit());
    }
}

TEST_F(SqliteTransaction, SavepointInsideATransactionUndoesOnlyItsOwnPart)
{
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "released" : "left");
        db_.Execute("DELETE FROM t");
        sqlite::Transaction transaction(db_);
        db_.Execute("INSERT INTO t VALUES ('outer')");
        {
            // An unreleased savepoint that leaves its scope undoes only the 'inner' insert; the
            // outer transaction goes on and commits 'outer'. That gives 2 rows when released and 1
            // when left.
            sqlite::Savepoint savepoint(db_, "inner");
            db_.Execute("INSERT INTO t VALUES ('inner')");
            if (release) {
                savepoint.Release();
            }
        }
        transaction.Commit();
        EXPECT_EQ(Count(), release ? 2 : 1);
    }
}

TEST_F(SqliteTransaction, NestedBeginIsRefusedAndTheOuterScopeStillRollsBack)
{
    {
        sqlite::Transaction outer(db_);
        db_.Execute("INSERT INTO t VALUES ('a')");
        // The inner constructor throws, so only outer is live when the block ends, and its
        // rollback brings the count back to 0.
        EXPECT_THROW(sqlite::Transaction inner(db_), sqlite::SqlError);
    }
    EXPECT_EQ(Count(), 0);
}

} // namespace
