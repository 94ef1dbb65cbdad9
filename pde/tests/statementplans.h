#pragma once
// What SQLite does with the statements a piece of the cache runs: their texts, recorded while a
// scope lasts, and each one's query plan.
#include "sqlite/sqlitedatabase.h"
#include "sqlite/sqlitequery.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

class StatementTrace
{
public:
    explicit StatementTrace(sqlite::Database& database) : database_(database)
    {
        sqlite3_trace_v2(database_.Handle(), SQLITE_TRACE_STMT, &StatementTrace::Note, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(database_.Handle(), 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    // The statements run so far whose text contains the part, each once (a statement is traced
    // again for each trigger it fires).
    std::vector<std::string> Containing(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& text : texts_) {
            if (text.find(part) != std::string::npos &&
                std::find(found.begin(), found.end(), text) == found.end()) {
                found.push_back(text);
            }
        }
        return found;
    }

private:
    static int Note(unsigned /*type*/, void* context, void* statement, void* /*text*/)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementTrace*>(context)->texts_.emplace_back(sql != nullptr ? sql : "");
        return 0;
    }

    sqlite::Database& database_;
    std::vector<std::string> texts_;
};

// How SQLite would run the statement: its query-plan lines joined.
inline std::string QueryPlan(sqlite::Database& database, const std::string& sql)
{
    sqlite::Query query(database);
    query.Prepare(("EXPLAIN QUERY PLAN " + sql).c_str());
    std::string plan;
    while (query.Step()) {
        plan += std::string(query.StringColumn("detail")) + "; ";
    }
    return plan;
}
