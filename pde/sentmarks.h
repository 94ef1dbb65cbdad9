#pragma once

#include "foundation/xstring.h"
#include "sqlite/sqlitedatabase.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// The marks written into the update file, remembered until the file is complete and they can be
// flagged as sent: each as its cache row and the code written. A first update holds every mark of
// the year, so a mark takes 16 bytes (its code an index into the few distinct codes) and the
// storage grows without moving what it holds.
class SentMarks
{
public:
    void Add(bool daily, int64_t rowid, const XString& code);
    std::size_t Size() const noexcept { return marks_.size(); }
    std::size_t Count(bool daily) const noexcept { return daily ? dailyCount_ : marks_.size() - dailyCount_; }
    bool Empty() const noexcept { return marks_.empty(); }
    void Clear();

    // Visits the marks of one cache table in the order they were written: visit(rowid, code).
    template <typename Visit> void ForEach(bool daily, Visit visit) const
    {
        for (const Mark& mark : marks_) {
            if (mark.daily == daily) {
                visit(mark.rowid, codes_[mark.code]);
            }
        }
    }

    // The key header an export query selected its marks by; the fallback header also took the
    // marks stored without a header.
    struct ExportedHeader
    {
        XString header;
        bool fallback = false;
    };
    // The cache before the first export query of the file (none when it was read inside a
    // transaction) and the header of each export query that wrote marks. While the cache stays as
    // it was, those queries select exactly the marks written.
    void NoteCacheBeforeExport(sqlite::Database& cache);
    const std::optional<sqlite::ChangeStamp>& CacheBeforeExport() const noexcept { return cacheBefore_; }
    // The cache changed since the export queries read it, but not so as to change what they select.
    void MoveCacheBeforeExport(const sqlite::ChangeStamp& stamp) { cacheBefore_ = stamp; }
    void AddExportedHeader(bool daily, const XString& header, bool fallback);
    const std::vector<ExportedHeader>& ExportedHeaders(bool daily) const noexcept
    {
        return daily ? dailyHeaders_ : periodHeaders_;
    }

private:
    struct Mark
    {
        int64_t rowid = 0;
        uint32_t code = 0;
        bool daily = false;
    };
    std::deque<Mark> marks_;
    std::vector<XString> codes_;
    std::unordered_map<std::string, uint32_t> codeIndex_;
    std::size_t dailyCount_ = 0;
    bool cacheNoted_ = false;
    std::optional<sqlite::ChangeStamp> cacheBefore_;
    std::vector<ExportedHeader> dailyHeaders_;
    std::vector<ExportedHeader> periodHeaders_;
};
