#pragma once

#include <QLatin1StringView>

// The words of the host line protocol. Message keywords are the first field of a line.
namespace Protocol {

inline constexpr QLatin1StringView Separator{"\t"};

// Message keywords.
inline constexpr QLatin1StringView Version{"version"};
inline constexpr QLatin1StringView Params{"params"};
inline constexpr QLatin1StringView HiddenParam{"hidden_param"};
inline constexpr QLatin1StringView List{"list"};
inline constexpr QLatin1StringView BridgeList{"bridgelist"};
inline constexpr QLatin1StringView SchoolList{"school_list"};
inline constexpr QLatin1StringView DistrictList{"district_list"};
inline constexpr QLatin1StringView YearList{"year_list"};
inline constexpr QLatin1StringView Tree{"tree"};
inline constexpr QLatin1StringView Hidden{"hidden"};
inline constexpr QLatin1StringView File{"file"};
inline constexpr QLatin1StringView Number{"number"};
inline constexpr QLatin1StringView Date{"date"};
inline constexpr QLatin1StringView Test{"test"};
inline constexpr QLatin1StringView Status{"status"};
inline constexpr QLatin1StringView Manage{"manage"};
inline constexpr QLatin1StringView StartProgress{"start_progress"};
inline constexpr QLatin1StringView IncProgress{"inc_progress"};
inline constexpr QLatin1StringView WarnProgress{"warn_progress"};
inline constexpr QLatin1StringView EndProgress{"end_progress"};
inline constexpr QLatin1StringView StartSetting{"start_setting"};
inline constexpr QLatin1StringView Setting{"setting"};
inline constexpr QLatin1StringView EndSetting{"end_setting"};
inline constexpr QLatin1StringView Warning{"warning"};
inline constexpr QLatin1StringView Missing{"missing"};
inline constexpr QLatin1StringView Error{"error"};
inline constexpr QLatin1StringView Log{"log"};
inline constexpr QLatin1StringView BridgeComplete{"bridge_complete"};

// Result words of test lines.
inline constexpr QLatin1StringView Success{"success"};
inline constexpr QLatin1StringView Fail{"fail"};

// Group and key words of setting and test lines.
inline constexpr QLatin1StringView Default{"default"};
inline constexpr QLatin1StringView Path{"path"};
inline constexpr QLatin1StringView Connection{"connection"};
inline constexpr QLatin1StringView School{"school"};
inline constexpr QLatin1StringView ParamKey{"paramkey"};

// Declared for the host's vocabulary; this bridge never sends them.
inline constexpr QLatin1StringView Waiting{"waiting"};
inline constexpr QLatin1StringView Loading{"loading"};
inline constexpr QLatin1StringView BuilderComplete{"builder_complete"};
inline constexpr QLatin1StringView ProviderComplete{"provider_complete"};
inline constexpr QLatin1StringView DestinationComplete{"destination_complete"};
inline constexpr QLatin1StringView SchoolNumber{"schoolnumber"};
inline constexpr QLatin1StringView Dataset{"dataset"};
inline constexpr QLatin1StringView Recipient{"recipient"};
inline constexpr QLatin1StringView Destination{"destination"};

// Total argument meaning "no total field".
inline constexpr int NoTotal = -1;

} // namespace Protocol
