#pragma once

#include "foundation/xstring.h"

#include <memory>
#include <set>
#include <vector>

class XFile;

// A user-defined field of the host: where it is shown (the directive), its key, title and format.
class SISExpCustomField
{
public:
    SISExpCustomField(XString key, XString title, XString directive, XString format, bool active)
        : key_(std::move(key)), title_(std::move(title)), directive_(std::move(directive)),
          format_(std::move(format)), active_(active)
    {
    }
    virtual ~SISExpCustomField() = default;

    const XString& GetKey() const noexcept { return key_; }
    const XString& GetTitle() const noexcept { return title_; }
    const XString& GetDirective() const noexcept { return directive_; }
    const XString& GetFormat() const noexcept { return format_; }
    bool IsActive() const noexcept { return active_; }

    // The definition line: directive, then key, title and format in double quotation marks, CR LF.
    // Double quotation marks inside the texts are dropped so that the line stays well-formed.
    XString Line() const;

private:
    XString key_;
    XString title_;
    XString directive_;
    XString format_;
    bool active_;
};

// The custom-field definitions of a run in registration order; a key is registered once.
class SISExpCustomFieldList
{
public:
    // Registers a definition; returns it, or null when the key (compared byte-wise) is already known.
    SISExpCustomField* Add(const XString& key, const XString& title, const XString& directive,
                           const XString& format, bool active = true);

    std::size_t Count() const noexcept { return fields_.size(); }
    const SISExpCustomField& At(std::size_t index) const { return *fields_.at(index); }

    static void Write(const SISExpCustomField& field, XFile& file);
    // One line per definition, in registration order.
    void WriteList(XFile& file) const;

private:
    std::vector<std::unique_ptr<SISExpCustomField>> fields_;
    std::set<XString> keys_;
};
