#include "pde/attendancestatements.h"

#include "pde/pdewriter.h"

#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

const char updateFormat[] = "UPDATE %s SET %s=%s, excused=%s, absent=%s, tardy=%s, truant=%s, discipline=%s "
                            "WHERE stdkey=%s AND attdate=%s AND %s=%s AND header=%s";
const char insertFormat[] =
    "INSERT INTO %s (stdkey, attdate, reason, excused, absent, tardy, truant, discipline, "
    "%s, header, newcode) VALUES (%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s)";

// Insert's conflict clause for Store: the key columns of the cache table's primary key.
const char storeFormat[] =
    " ON CONFLICT (stdkey, attdate, %s, header) DO UPDATE SET newcode=excluded.newcode, "
    "excused=excluded.excused, absent=excluded.absent, tardy=excluded.tardy, "
    "truant=excluded.truant, discipline=excluded.discipline";

// The values of a mark in the order the statement names them.
struct Values
{
    XString text[11];
};

Values UpdateValues(const AttendanceMark& mark, AttendanceStatements::Kind kind)
{
    const XString code = kind == AttendanceStatements::UpdateOldCode ? XString() : mark.code;
    return {{code, mark.excused, mark.absent, mark.tardy, mark.truant, mark.discipline, mark.studentKey,
             mark.date.FormatISO(), mark.subKey, mark.keyHeader}};
}

Values InsertValues(const AttendanceMark& mark)
{
    return {{mark.studentKey, mark.date.FormatISO(), mark.reason, mark.excused, mark.absent, mark.tardy,
             mark.truant, mark.discipline, mark.subKey, mark.keyHeader, mark.code}};
}

XString Build(const XString& table, AttendanceStatements::Kind kind, const XString* values)
{
    const char* sub = AttendanceStatements::SubKeyColumn(table);
    XString text;
    if (kind == AttendanceStatements::Insert || kind == AttendanceStatements::Store) {
        text.Format(4096, insertFormat, table.c_str(), sub, values[0].c_str(), values[1].c_str(),
                    values[2].c_str(), values[3].c_str(), values[4].c_str(), values[5].c_str(),
                    values[6].c_str(), values[7].c_str(), values[8].c_str(), values[9].c_str(),
                    values[10].c_str());
        if (kind == AttendanceStatements::Store) {
            XString conflict;
            conflict.Format(1024, storeFormat, sub);
            text += conflict;
        }
    } else {
        const char* codeColumn = kind == AttendanceStatements::UpdateOldCode ? "oldcode" : "newcode";
        text.Format(4096, updateFormat, table.c_str(), codeColumn, values[0].c_str(), values[1].c_str(),
                    values[2].c_str(), values[3].c_str(), values[4].c_str(), values[5].c_str(),
                    values[6].c_str(), values[7].c_str(), sub, values[8].c_str(), values[9].c_str());
        if (kind == AttendanceStatements::UpdateOldCode) {
            // Only a mark never sent: a sent mark whose code became empty must still go out once.
            text += " AND oldcode IS NULL";
        }
    }
    return text;
}

} // namespace

const char* AttendanceStatements::SubKeyColumn(const XString& table)
{
    return table == PDEWriter::DailyAttendanceTable ? "timeframe" : "perkey";
}

sqlite::Query& AttendanceStatements::Statement(const XString& table, Kind kind)
{
    auto& slot = statements_[{table, kind}];
    if (!slot) {
        const int count = kind == Insert || kind == Store ? 11 : 10;
        XString parameters[11];
        for (int i = 0; i < count; ++i) {
            parameters[i] = XString("?") + XString(static_cast<int32_t>(i + 1));
        }
        slot = std::make_unique<sqlite::Query>(database_, Build(table, kind, parameters).c_str());
    }
    return *slot;
}

int AttendanceStatements::Run(const XString& table, Kind kind, const AttendanceMark& mark)
{
    sqlite::Query& statement = Statement(table, kind);
    // Bound straight from the mark, without copies: a run stores many thousand marks. The date
    // and the mark outlive the Execute below, which unbinds them.
    char date[16] = "";
    if (!mark.date.IsNone()) {
        int year = 0;
        int month = 0;
        int day = 0;
        mark.date.ToYMD(year, month, day);
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    }
    if (kind == Insert || kind == Store) {
        const std::string_view values[] = {mark.studentKey.View(), date,
                                           mark.reason.View(),     mark.excused.View(),
                                           mark.absent.View(),     mark.tardy.View(),
                                           mark.truant.View(),     mark.discipline.View(),
                                           mark.subKey.View(),     mark.keyHeader.View(),
                                           mark.code.View()};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            statement.BindTextInPlace(static_cast<int>(i + 1), values[i]);
        }
    } else {
        const std::string_view values[] = {kind == UpdateOldCode ? std::string_view() : mark.code.View(),
                                           mark.excused.View(),
                                           mark.absent.View(),
                                           mark.tardy.View(),
                                           mark.truant.View(),
                                           mark.discipline.View(),
                                           mark.studentKey.View(),
                                           date,
                                           mark.subKey.View(),
                                           mark.keyHeader.View()};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            statement.BindTextInPlace(static_cast<int>(i + 1), values[i]);
        }
    }
    return statement.Execute();
}

XString AttendanceStatements::SqlText(const XString& table, Kind kind, const AttendanceMark& mark)
{
    Values values = kind == Insert || kind == Store ? InsertValues(mark) : UpdateValues(mark, kind);
    for (XString& value : values.text) {
        value = "'" + PDEWriter::SqlQuoted(value) + "'";
    }
    return Build(table, kind, values.text);
}
