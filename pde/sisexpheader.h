#pragma once

#include "foundation/xstring.h"

#include <vector>

// One field name of a table declaration.
class SISExpHeaderField
{
public:
    explicit SISExpHeaderField(XString name) : name_(std::move(name)) {}
    virtual ~SISExpHeaderField() = default;

    const XString& GetName() const noexcept { return name_; }

private:
    XString name_;
};

// A table declaration of a PDE or PDU file: its title, the data file that holds its rows and the
// field names in column order.
class SISExpHeader
{
public:
    SISExpHeader(XString name, XString fileName, bool safeInclude)
        : name_(std::move(name)), fileName_(std::move(fileName)), safeInclude_(safeInclude)
    {
    }
    virtual ~SISExpHeader() = default;

    void AddField(XString name) { fields_.emplace_back(std::move(name)); }

    const XString& GetName() const noexcept { return name_; }
    const XString& GetFileName() const noexcept { return fileName_; }
    bool IsSafeInclude() const noexcept { return safeInclude_; }
    const std::vector<SISExpHeaderField>& Fields() const noexcept { return fields_; }
    // The field name at a column position, or empty past the last field.
    const XString& FieldNameAt(std::size_t index) const noexcept;

private:
    XString name_;
    XString fileName_;
    bool safeInclude_;
    std::vector<SISExpHeaderField> fields_;
};
