#pragma once

#include "foundation/xdatetime.h"
#include "foundation/xfilespec.h"
#include "foundation/xstring.h"

#include <array>
#include <vector>

// One stored setting of SchoolConfig.xml: an element with its first attribute.
struct SchoolConfigElement
{
    XString element;
    XString attribute;
    XString value;
};

// The SchoolConfig.xml file of an import folder: which settings the last run used and up to when
// attendance was sent. A missing or unreadable file reads as no elements.
class SchoolConfigFile
{
public:
    static constexpr const char* FileName = "SchoolConfig.xml";
    static constexpr const char* RootName = "SchoolConfig";
    static constexpr const char* DateFormat = "dd-mmm-yyyy";
    static constexpr const char* DateTimeFormat = "dd-mmm-yyyy hh:nn:ss";

    // The fourteen elements in file order; changedMessage is null for those not compared.
    struct Entry
    {
        const char* element;
        const char* attribute;
        const char* changedMessage;
    };
    enum Index
    {
        SIS,
        LastBridgeVersion,
        LastSchoolNumber,
        LastDistrict,
        LastSchoolYear,
        LastDSN,
        LastMasterFile,
        LastMasterFolder,
        LastSecurityFile,
        GlobalFolder,
        UpdateDate,
        UpdateDateTime,
        OverlapInDays,
        LastBridgeLogLevel,
        EntryCount
    };
    static const std::array<Entry, EntryCount>& Entries();

    static XFileSpec PathIn(const XFileSpec& folder);

    // Every element that has an attribute, with its first attribute, in file order.
    static std::vector<SchoolConfigElement> ReadAll(const XFileSpec& folder);
    // Writes the root with one empty-element line per entry (replacing the file in one step).
    static void Write(const XFileSpec& folder, const std::vector<SchoolConfigElement>& elements);

    // The readers; a later matching element overrides an earlier one, except for the overlap,
    // where the first one counts. None or empty when missing.
    static XDate ReadUpdateDate(const XFileSpec& folder);
    static XDateTime ReadUpdateDateTime(const XFileSpec& folder);
    static XString ReadOverlapInDays(const XFileSpec& folder);
    static XFileSpec ReadGlobalFolder(const XFileSpec& folder);
};
