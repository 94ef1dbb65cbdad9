#include "pde/datafield.h"

#include "foundation/linerule.h"
#include "foundation/xtextfile.h"

#include <string>
#include <string_view>

void WriteDataField(XTextFile& target, const XString& value)
{
    const std::string_view text = value.View();
    const std::size_t first = LineRule::firstControl(text);
    if (first == std::string_view::npos) {
        target.WriteField(text);
        return;
    }
    std::string clean(text);
    LineRule::blankControls(clean.data(), clean.size(), first);
    target.WriteField(clean);
}
