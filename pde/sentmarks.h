#pragma once

#include "foundation/xstring.h"

#include <cstddef>
#include <cstdint>
#include <deque>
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
};
