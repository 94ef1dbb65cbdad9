#pragma once

#include <QLatin1StringView>
#include <QMap>
#include <QString>
#include <QStringList>

// One setting the host can show and pass back; its key is also the command-line option name.
struct ParamDef
{
    QString paramkey;
    QString paramname;
    QString group;
    QString type;
    QString help;
    QString defaultValue;
    // Keys that need values before this parameter's pick-list can be sent; holds "" from the start.
    QMap<QString, QString> dependsOn{{QString(""), QString("")}};
    // File patterns, number limits or the date range sent with the value listing.
    QStringList choices;
};

// The parameter-type words the host understands.
namespace ParamType {
inline constexpr QLatin1StringView Label{"label"};
inline constexpr QLatin1StringView Header{"header"};
inline constexpr QLatin1StringView List{"list"};
inline constexpr QLatin1StringView SchoolList{"school_list"};
inline constexpr QLatin1StringView DistrictList{"district_list"};
inline constexpr QLatin1StringView YearList{"year_list"};
inline constexpr QLatin1StringView FilterList{"filter_list"};
inline constexpr QLatin1StringView BridgeList{"bridgelist"};
inline constexpr QLatin1StringView DatasourceList{"datasource_list"};
inline constexpr QLatin1StringView Edit{"edit"};
inline constexpr QLatin1StringView Password{"password"};
inline constexpr QLatin1StringView Flag{"flag"};
inline constexpr QLatin1StringView FlagText{"flagtext"};
inline constexpr QLatin1StringView File{"file"};
inline constexpr QLatin1StringView Folder{"folder"};
inline constexpr QLatin1StringView Date{"date"};
inline constexpr QLatin1StringView Number{"number"};
inline constexpr QLatin1StringView Switch{"switch"};
inline constexpr QLatin1StringView Default{"default"};
inline constexpr QLatin1StringView Hidden{"hidden"};
inline constexpr QLatin1StringView Tree{"tree"};
} // namespace ParamType
