#include "rurizur/lookuptables.h"

#include <utility>

bool TextLookupTable::Insert(const XString& key, const XString& value)
{
    return entries_.try_emplace(key, value).second;
}

const XString* TextLookupTable::Find(const XString& key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

bool StaffTable::Insert(StaffRecord record)
{
    const XString key = record.teacherId;
    const auto [it, inserted] = byId_.try_emplace(key, std::move(record));
    if (!inserted) {
        return false;
    }
    // Map nodes never move, so the indexes may point into them.
    const StaffRecord* stored = &it->second;
    IndexFirstById(byTeacherName_, stored->teacherName, stored);
    IndexFirstById(byCounselorId_, stored->counselorId, stored);
    return true;
}

void StaffTable::IndexFirstById(std::map<XString, const StaffRecord*>& index, const XString& key,
                                const StaffRecord* record)
{
    const auto [it, inserted] = index.try_emplace(key, record);
    if (!inserted && record->teacherId < it->second->teacherId) {
        it->second = record;
    }
}

const StaffRecord* StaffTable::FindById(const XString& teacherId) const
{
    const auto it = byId_.find(teacherId);
    return it == byId_.end() ? nullptr : &it->second;
}

const StaffRecord* StaffTable::FindByTeacherName(const XString& teacherName) const
{
    const auto it = byTeacherName_.find(teacherName);
    return it == byTeacherName_.end() ? nullptr : it->second;
}

const StaffRecord* StaffTable::FindByCounselorId(const XString& counselorId) const
{
    const auto it = byCounselorId_.find(counselorId);
    return it == byCounselorId_.end() ? nullptr : it->second;
}

void StaffTable::Clear() noexcept
{
    byTeacherName_.clear();
    byCounselorId_.clear();
    byId_.clear();
}
