#pragma once

#include "sqlite/sqlitedatabase.h"

#include <string>

namespace sqlite {

// A transaction for the life of a scope: begun by the constructor, kept only by Commit. A scope left
// any other way (an exception, an early return) rolls it back, so what a failure leaves behind is
// decided here and not in the catch blocks of the callers.
class Transaction
{
public:
    explicit Transaction(Database& database);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Rolls back unless committed; a failure while rolling back is swallowed.
    ~Transaction();

    // Makes the changes permanent. When the commit fails the transaction is rolled back at the end
    // of the scope as if Commit had not been called.
    void Commit();
    bool IsCommitted() const noexcept { return committed_; }

private:
    Database& database_;
    bool committed_ = false;
};

// A savepoint for the life of a scope, usable inside or outside a transaction: Release keeps its
// changes, leaving the scope without Release undoes them.
class Savepoint
{
public:
    // The name must be a plain SQL identifier.
    Savepoint(Database& database, std::string name);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    void Release();

private:
    Database& database_;
    std::string name_;
    bool released_ = false;
};

} // namespace sqlite
