#include "task/schoolconfig.h"

#include "foundation/xexception.h"
#include "foundation/xmlreader.h"
#include "foundation/xmlwriter.h"

#include <optional>

namespace {

// The value of the first attribute of element `element` whose attribute is named `attribute`;
// the first or the last such element, as asked.
std::optional<XString> FindValue(const XFileSpec& folder, SchoolConfigFile::Index index, bool firstWins)
{
    const SchoolConfigFile::Entry& entry = SchoolConfigFile::Entries()[index];
    std::optional<XString> found;
    for (const SchoolConfigElement& element : SchoolConfigFile::ReadAll(folder)) {
        if (element.element == entry.element && element.attribute == entry.attribute) {
            found = element.value;
            if (firstWins) {
                break;
            }
        }
    }
    return found;
}

} // namespace

const std::array<SchoolConfigFile::Entry, SchoolConfigFile::EntryCount>& SchoolConfigFile::Entries()
{
    static const std::array<Entry, EntryCount> entries = {{
        {"SIS", "SISValue", "SIS Changed. Old="},
        {"LastBridgeVersion", "LastBridgeVersionValue", "Version Changed. Old="},
        {"LastSchoolNumber", "LastSchoolNumberValue", "School Changed. Old="},
        {"LastDistrict", "LastDistrictValue", "District Changed. Old="},
        {"LastSchoolYear", "LastSchoolYearValue", "Year Changed. Old="},
        {"LastDSN", "LastDSNValue", "DSN Changed. Old="},
        {"LastMasterFile", "LastMasterFileValue", "MasterFile Changed. Old="},
        {"LastMasterFolder", "LastMasterFolderValue", "MasterFolder Changed. Old="},
        {"LastSecurityFile", "LastSecurityFileValue", "Security File Changed. Old="},
        {"GlobalFolder", "GlobalFolderValue", nullptr},
        {"UpdateDate", "UpdateDateValue", nullptr},
        {"UpdateDateTime", "UpdateDateTimeValue", nullptr},
        {"OverlapInDays", "OverlapValue", nullptr},
        {"LastBridgeLogLevel", "LastBridgeLogLevelValue", nullptr},
    }};
    return entries;
}

XFileSpec SchoolConfigFile::PathIn(const XFileSpec& folder)
{
    XFileSpec spec(folder);
    spec.EnsureFolder();
    spec.SetName(FileName);
    return spec;
}

std::vector<SchoolConfigElement> SchoolConfigFile::ReadAll(const XFileSpec& folder)
{
    std::vector<SchoolConfigElement> elements;
    try {
        XMLReader reader;
        if (!reader.Open(PathIn(folder), XString())) {
            return elements;
        }
        XString name;
        while (reader.NextElement(name)) {
            SchoolConfigElement element;
            element.element = name;
            if (reader.Attribute(element.attribute, element.value)) {
                elements.push_back(std::move(element));
            }
            reader.NextLine();
        }
        reader.Close();
    } catch (const XException&) {
        // An unreadable file counts as an empty one: the next run starts afresh.
    }
    return elements;
}

void SchoolConfigFile::Write(const XFileSpec& folder, const std::vector<SchoolConfigElement>& elements)
{
    XMLWriter writer;
    try {
        writer.Begin(PathIn(folder), RootName, false);
        for (const SchoolConfigElement& element : elements) {
            writer.StartElement(element.element);
            writer.Attribute(element.attribute, element.value);
            writer.CloseStartTag(true);
        }
        writer.End(RootName);
    } catch (...) {
        writer.Abandon();
        throw;
    }
}

XDate SchoolConfigFile::ReadUpdateDate(const XFileSpec& folder)
{
    XDate date;
    if (const auto value = FindValue(folder, UpdateDate, false)) {
        date.Parse(DateFormat, value->c_str());
    }
    return date;
}

XDateTime SchoolConfigFile::ReadUpdateDateTime(const XFileSpec& folder)
{
    XDateTime moment;
    if (const auto value = FindValue(folder, UpdateDateTime, false)) {
        moment.Parse(DateTimeFormat, value->c_str());
    }
    return moment;
}

XString SchoolConfigFile::ReadOverlapInDays(const XFileSpec& folder)
{
    return FindValue(folder, OverlapInDays, true).value_or(XString());
}

XFileSpec SchoolConfigFile::ReadGlobalFolder(const XFileSpec& folder)
{
    XFileSpec global;
    if (const auto value = FindValue(folder, GlobalFolder, false); value && !value->IsEmpty()) {
        try {
            global.SetPath(*value);
            global.EnsureFolder();
        } catch (const XException&) {
            // A stored path that is not usable counts as none.
            global = XFileSpec();
        }
    }
    return global;
}
