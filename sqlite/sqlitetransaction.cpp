#include "sqlite/sqlitetransaction.h"

namespace sqlite {

Transaction::Transaction(Database& database) : database_(database)
{
    database_.Execute("BEGIN");
}

Transaction::~Transaction()
{
    if (committed_ || !database_.IsOpen()) {
        return;
    }
    try {
        database_.Execute("ROLLBACK");
    } catch (...) {
        // A failed statement may have ended the transaction already; destructors do not throw.
    }
}

void Transaction::Commit()
{
    database_.Execute("COMMIT");
    committed_ = true;
}

Savepoint::Savepoint(Database& database, std::string name) : database_(database), name_(std::move(name))
{
    database_.ExecuteFormat("SAVEPOINT %s", name_);
}

Savepoint::~Savepoint()
{
    if (released_ || !database_.IsOpen()) {
        return;
    }
    try {
        database_.ExecuteFormat("ROLLBACK TO %s", name_);
        database_.ExecuteFormat("RELEASE %s", name_);
    } catch (...) {
        // Destructors do not throw.
    }
}

void Savepoint::Release()
{
    database_.ExecuteFormat("RELEASE %s", name_);
    released_ = true;
}

} // namespace sqlite
