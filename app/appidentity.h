#pragma once

#include <QLatin1StringView>
#include <QString>

// The compiled-in identity of this bridge, reported to the host and written into the log header.
namespace AppIdentity {
inline constexpr QLatin1StringView Title{"Rurizur Data Extractor for Quorvane"};
inline constexpr QLatin1StringView Type{"Data Extractor"};
inline constexpr QLatin1StringView ShortName{"Rurizur"};
inline constexpr QLatin1StringView OldShortName{"Rurizur"};
inline constexpr QLatin1StringView Version{"1.2.0.2"};
inline constexpr QLatin1StringView FrameworkVersion{"1.0.0.2"};
inline constexpr QLatin1StringView MinHostVersion{"2.03.0097"};
inline constexpr QLatin1StringView Alias{"Rurizur"};
inline constexpr QLatin1StringView UserGuideFileName{"RurizurGuide.pdf"};
inline constexpr QLatin1StringView CopyrightFirstYear{"2014"};
inline constexpr QLatin1StringView CopyrightLastYear{"2026"};

// When this program was built: "Dec 23 2014 22:05:19".
QString buildDate();
} // namespace AppIdentity
