#pragma once

#include "foundation/xstring.h"

#include <cstddef>
#include <map>

// A run look-up table: unique keys compared byte-wise and case-sensitively, each with a text
// value. Inserting a key that is already there keeps the first entry.
class TextLookupTable
{
public:
    // True when the key was new.
    bool Insert(const XString& key, const XString& value = XString());
    bool Contains(const XString& key) const { return entries_.find(key) != entries_.end(); }
    // The value of the key, or null when it is absent.
    const XString* Find(const XString& key) const;
    void Clear() noexcept { entries_.clear(); }
    std::size_t Size() const noexcept { return entries_.size(); }

private:
    std::map<XString, XString> entries_;
};

// One member of staff as the exports look them up.
struct StaffRecord
{
    XString teacherId;
    XString firstName;
    XString middleName;
    XString lastName;
    XString counselorId;
    // Trimmed of surrounding white space.
    XString teacherName;
};

// The district's staff keyed by TEACHER_ID (first record wins), with the two searches the
// student exports make per row kept logarithmic: by full name and by counsellor id. Each search
// answers the record that comes first in TEACHER_ID order, as a scan of the sorted table would.
class StaffTable
{
public:
    // False (and nothing changes) when a record with that TEACHER_ID is already there.
    bool Insert(StaffRecord record);
    const StaffRecord* FindById(const XString& teacherId) const;
    const StaffRecord* FindByTeacherName(const XString& teacherName) const;
    const StaffRecord* FindByCounselorId(const XString& counselorId) const;
    void Clear() noexcept;
    std::size_t Size() const noexcept { return byId_.size(); }

private:
    static void IndexFirstById(std::map<XString, const StaffRecord*>& index, const XString& key,
                               const StaffRecord* record);

    std::map<XString, StaffRecord> byId_;
    std::map<XString, const StaffRecord*> byTeacherName_;
    std::map<XString, const StaffRecord*> byCounselorId_;
};
