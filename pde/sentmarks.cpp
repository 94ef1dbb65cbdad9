#include "pde/sentmarks.h"

void SentMarks::Add(bool daily, int64_t rowid, const XString& code)
{
    const auto [entry, added] =
        codeIndex_.try_emplace(std::string(code.View()), static_cast<uint32_t>(codes_.size()));
    if (added) {
        codes_.push_back(code);
    }
    marks_.push_back(Mark{rowid, entry->second, daily});
}

void SentMarks::Clear()
{
    // Gives the memory back: a first update's list is large.
    marks_ = {};
    codes_.clear();
    codeIndex_.clear();
}
