#include "pde/sisexpcustomfield.h"

#include "foundation/xfile.h"

namespace {

XString WithoutQuotes(const XString& text)
{
    XString copy(text);
    copy.RemoveChars("\"");
    return copy;
}

} // namespace

XString SISExpCustomField::Line() const
{
    XString line = WithoutQuotes(directive_);
    line += " ";
    line += WithoutQuotes(key_).Quoted();
    line += " ";
    line += WithoutQuotes(title_).Quoted();
    line += " ";
    line += WithoutQuotes(format_).Quoted();
    line += "\r\n";
    return line;
}

SISExpCustomField* SISExpCustomFieldList::Add(const XString& key, const XString& title,
                                              const XString& directive, const XString& format, bool active)
{
    if (!keys_.insert(key).second) {
        return nullptr;
    }
    fields_.push_back(std::make_unique<SISExpCustomField>(key, title, directive, format, active));
    return fields_.back().get();
}

void SISExpCustomFieldList::Write(const SISExpCustomField& field, XFile& file)
{
    file.Write(field.Line());
}

void SISExpCustomFieldList::WriteList(XFile& file) const
{
    for (const auto& field : fields_) {
        Write(*field, file);
    }
}
