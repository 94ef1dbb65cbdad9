#pragma once

#include "sqlite/sqliteerror.h"

#include <sqlite3.h>

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace sqlite {

// Key for an encrypted database: the MD5 digest of the password's bytes. Length 0 means no key.
struct Key
{
    int32_t length = 0;
    std::array<unsigned char, 16> bytes{};

    // An absent or empty password gives the empty key.
    static Key FromPassword(const char* password);
};

namespace detail {

struct LibraryFree
{
    void operator()(char* text) const noexcept { sqlite3_free(text); }
};
using LibraryText = std::unique_ptr<char, LibraryFree>;

struct ConnectionClose
{
    // Closes even with statements still alive (they keep the connection as a zombie until finalized),
    // so that a connection is never leaked.
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;

// sqlite3_vmprintf into a library allocation (null only when out of memory).
LibraryText FormatSql(const char* format, ...);

// Arguments of the printf-style calls: numbers and C strings go through unchanged; string objects
// (XString, std::string) are passed as their C string, so that nothing else can slip into the varargs.
template <typename T> auto FormatArg(const T& value)
{
    if constexpr (std::is_arithmetic_v<T>) {
        return value;
    } else if constexpr (std::is_null_pointer_v<T>) {
        return static_cast<const char*>(nullptr);
    } else if constexpr (std::is_array_v<T> || std::is_pointer_v<T>) {
        static_assert(std::is_same_v<std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>, char>,
                      "only C strings may be passed as pointers");
        return static_cast<const char*>(value);
    } else {
        static_assert(
            requires {
                {
                    value.c_str()
                    } -> std::convertible_to<const char*>;
            },
            "format arguments are numbers, C strings or string objects with c_str()");
        return static_cast<const char*>(value.c_str());
    }
}

} // namespace detail

// Whether a database changed between two readings: the rows this connection changed, the commits of
// other connections and the schema version. Two equal stamps mean the same content when the first was
// taken outside a transaction and the second inside the transaction that relies on it.
struct ChangeStamp
{
    int64_t ownChanges = 0;
    int64_t otherCommits = 0;
    int64_t schemaVersion = 0;

    bool operator==(const ChangeStamp&) const = default;
};

// One SQLite connection. Failures raise the SqlError family.
class Database
{
public:
    // Extended result codes are on and a locked database is retried this long before BusyError.
    static constexpr int DefaultBusyTimeoutMs = 30000;

    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Closes the connection; a failure while closing is swallowed.
    virtual ~Database();

    // Opens path with the SQLite open flags (e.g. SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE). A
    // non-empty key is refused: this SQLite build has no encryption, and data must not be stored in
    // clear when the caller asked for it to be encrypted. Opening again replaces (and closes) an open
    // connection.
    void Open(const char* path, const Key& key, int flags);
    void Open(const char* path, const char* password, int flags);

    // Closes the connection when open. Fails (BusyError) while statements of it are still prepared, and
    // then the connection stays open.
    void Close();

    bool IsOpen() const noexcept { return db_ != nullptr; }

    // Runs every statement of the text; returns the library's change count.
    int Execute(const char* sql);

    // Builds the SQL with sqlite3_vmprintf and runs Execute. "%s" inserts text unchanged, so the caller
    // doubles single quotes in values; "%q" does that doubling itself and "%Q" also adds the quotes (and
    // gives NULL for a null pointer). Integers: "%d" for int, "%lld" for 64-bit.
    template <typename... Args> int ExecuteFormat(const char* format, const Args&... args)
    {
        detail::LibraryText sql = detail::FormatSql(format, detail::FormatArg(args)...);
        if (!sql) {
            Raise(SQLITE_NOMEM, db_.get(), "sqlite::Database::Execute", "failed", format);
        }
        return Execute(sql.get());
    }

    // Shorter busy timeout than the default, for callers that must not wait long.
    void SetBusyTimeout(int milliseconds);

    // Inside a transaction begun and not yet ended.
    bool InTransaction() const noexcept;
    // Reads the change stamp; inside a transaction this also starts its read.
    ChangeStamp TakeChangeStamp();

    const char* Path() const noexcept { return path_.c_str(); }
    const Key& GetKey() const noexcept { return key_; }
    int Flags() const noexcept { return flags_; }

    // The raw connection for the query classes; null when closed.
    sqlite3* Handle() const noexcept { return db_.get(); }

private:
    detail::Connection db_;
    std::string path_;
    Key key_;
    int32_t flags_ = 0;
};

} // namespace sqlite
