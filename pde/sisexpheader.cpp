#include "pde/sisexpheader.h"

const XString& SISExpHeader::FieldNameAt(std::size_t index) const noexcept
{
    static const XString empty;
    return index < fields_.size() ? fields_[index].GetName() : empty;
}
