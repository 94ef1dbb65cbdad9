#include "sqlite/sqlitedatabase.h"

#include "platform/platform.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cstdarg>
#include <cstring>

namespace sqlite {

namespace detail {

LibraryText FormatSql(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LibraryText text(sqlite3_vmprintf(format != nullptr ? format : "", args));
    va_end(args);
    return text;
}

} // namespace detail

Key Key::FromPassword(const char* password)
{
    Key key;
    if (password == nullptr || password[0] == '\0') {
        return key;
    }
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(password, static_cast<qsizetype>(std::strlen(password))), QCryptographicHash::Md5);
    static_assert(sizeof key.bytes == 16);
    std::memcpy(key.bytes.data(), digest.constData(), key.bytes.size());
    key.length = static_cast<int32_t>(key.bytes.size());
    return key;
}

Database::~Database()
{
    // The owned handle closes with sqlite3_close_v2, which never fails in a way we could act on here.
}

void Database::Open(const char* path, const char* password, int flags)
{
    Open(path, Key::FromPassword(password), flags);
}

void Database::Open(const char* path, const Key& key, int flags)
{
    db_.reset();
    path_ = path != nullptr ? path : "";
    key_ = key;
    flags_ = flags;

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &raw, flags, nullptr);
    // Owned from here on: an exception below closes the half-open handle after its message was read.
    detail::Connection connection(raw);
    Check(rc == SQLITE_OK, rc, raw, "sqlite::Database::Open", path_.c_str());

    if ((flags & SQLITE_OPEN_READWRITE) != 0 && !path_.empty() && path_ != ":memory:") {
        // The cache holds students' marks: owner-only whatever the umask. SQLite gives its journal
        // and WAL files the database file's mode, so they follow.
        Platform::RestrictFile(path_);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, DefaultBusyTimeoutMs);

    if (key_.length != 0) {
        // No keying call in this SQLite: refuse rather than keep the data unencrypted.
        Raise(-1, nullptr, "sqlite::Database::Open", "Unable to decrypt database.");
    }
    db_ = std::move(connection);
}

void Database::Close()
{
    if (!db_) {
        return;
    }
    const int rc = sqlite3_close(db_.get());
    Check(rc == SQLITE_OK, rc, db_.get(), "sqlite::Database::Close", "failed");
    // sqlite3_close succeeded: the handle is gone already.
    (void)db_.release();
}

int Database::Execute(const char* sql)
{
    if (!db_) {
        Raise(-1, nullptr, "sqlite::Database::Execute", "db not open", sql);
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message);
    const detail::LibraryText owned(message);
    Check(rc == SQLITE_OK, rc, db_.get(), "sqlite::Database::Execute", owned ? owned.get() : "failed", sql);
    return sqlite3_changes(db_.get());
}

void Database::SetBusyTimeout(int milliseconds)
{
    if (db_) {
        sqlite3_busy_timeout(db_.get(), milliseconds);
    }
}

bool Database::InTransaction() const noexcept
{
    return db_ && sqlite3_get_autocommit(db_.get()) == 0;
}

ChangeStamp Database::TakeChangeStamp()
{
    if (!db_) {
        Raise(-1, nullptr, "sqlite::Database::TakeChangeStamp", "db not open");
    }
    const auto pragma = [this](const char* sql) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr);
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        Check(rc == SQLITE_OK, rc, db_.get(), "sqlite::Database::TakeChangeStamp", "failed", sql);
        rc = sqlite3_step(raw);
        Check(rc == SQLITE_ROW, rc, db_.get(), "sqlite::Database::TakeChangeStamp", "failed", sql);
        return static_cast<int64_t>(sqlite3_column_int64(raw, 0));
    };
    ChangeStamp stamp;
    // data_version opens the read first, so that the counts below belong to what it reads.
    stamp.otherCommits = pragma("PRAGMA data_version");
    stamp.schemaVersion = pragma("PRAGMA schema_version");
    stamp.ownChanges = sqlite3_total_changes64(db_.get());
    return stamp;
}

} // namespace sqlite
