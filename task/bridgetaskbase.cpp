#include "task/bridgetaskbase.h"

#include "foundation/xexception.h"
#include "log/logmanager.h"
#include "task/schoolconfig.h"

#include <QDir>

namespace {

const QString beginExecuteMethod = QStringLiteral("BridgeTaskBase::BeginExecute");
const QString progressMethod = QStringLiteral("BridgeTaskBase::CalculateProgressSize");

} // namespace

BridgeTaskBase::BridgeTaskBase(QObject* parent) : AppTaskBase(parent), clock_(std::make_shared<Clock>()) {}

BridgeTaskBase::~BridgeTaskBase() = default;

void BridgeTaskBase::SetClock(std::shared_ptr<const Clock> clock)
{
    clock_ = clock ? std::move(clock) : std::make_shared<Clock>();
}

int BridgeTaskBase::GetProgressSize(int exportKinds)
{
    return CalculateProgressSize(exportKinds, setupTotal_, lutTotal_, importTotal_, dailyAttendanceTotal_,
                                 periodAttendanceTotal_, pdeFolder_);
}

bool BridgeTaskBase::LoadList(const QString& /*list*/, const QString& /*paramkey*/,
                              ParameterMap /*parameters*/, QString& /*error*/)
{
    return NotSetUp(QStringLiteral("BridgeTaskBase::LoadList"));
}

bool BridgeTaskBase::ValidateConnection(ParameterMap /*parameters*/, QString& /*message*/)
{
    return NotSetUp(QStringLiteral("BridgeTaskBase::ValidateConnection"));
}

bool BridgeTaskBase::ValidateSchool(ParameterMap /*parameters*/, QString& /*message*/)
{
    return NotSetUp(QStringLiteral("BridgeTaskBase::ValidateSchool"));
}

bool BridgeTaskBase::LoadSchoolList(ListEntries& /*entries*/, ParameterMap /*parameters*/,
                                    QString& /*message*/)
{
    return NotSetUp(QStringLiteral("BridgeTaskBase::LoadSchoolList"));
}

bool BridgeTaskBase::LoadBridgeList(ListEntries& /*entries*/, const QString& /*paramkey*/,
                                    ParameterMap /*parameters*/, QString& /*message*/)
{
    return NotSetUp(QStringLiteral("BridgeTaskBase::LoadBridgeList"));
}

bool BridgeTaskBase::BeginExecute(ParameterMap parameters, int exportKinds, QString& error)
{
    LogMessage(LogManager::Progress, "Starting Execution...", beginExecuteMethod);
    SetParameters(parameters);
    if (!SetPDEFolder(Parameter(QStringLiteral("path")))) {
        return false;
    }
    LogMessage(LogManager::Informational, "PDE Folder is: " + pdeFolder_.Path());

    updateDate_ = SchoolConfigFile::ReadUpdateDate(pdeFolder_);
    updateDateTime_ = SchoolConfigFile::ReadUpdateDateTime(pdeFolder_);
    LogMessage(LogManager::Informational, "Update Date is: " + updateDate_.Format("MMM DD YYYY"),
               beginExecuteMethod);

    progressSize_ = GetProgressSize(exportKinds);
    emit writeProgress(QStringLiteral("start_progress"), progressSize_);

    try {
        if (Execute(parameters, exportKinds, error)) {
            return true;
        }
        if (error.isEmpty()) {
            error = QStringLiteral("Bridge execution failed, consult logs for more information.");
        }
        LogMessage(LogManager::Error, error, beginExecuteMethod);
    } catch (const XException& exception) {
        LogMessage(LogManager::Informational, "Caught Exception", beginExecuteMethod);
        LogMessage(LogManager::Error, XString(exception.Text()), beginExecuteMethod);
    } catch (...) {
        LogMessage(LogManager::Error, "Execute failed for an unkown reason, please consult Halcyra support.",
                   beginExecuteMethod);
    }
    return false;
}

bool BridgeTaskBase::SetPDEFolder(const QString& path)
{
    QString native = path;
    native.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString absolute = QDir(native).absolutePath();
    // The import files are written through 8-bit (Windows-1252) paths: a folder whose name holds a
    // character outside it would be written as another folder, with "?" in its place.
    if (XString::FromQString(absolute).ToQString() != absolute) {
        const QString message = QStringLiteral("Could not use pde folder: ") + absolute +
                                QStringLiteral(" (its name holds characters outside Windows-1252)");
        emit writeLog(LogManager::Error, message, QStringLiteral("BridgeTaskBase::SetPDEFolder"));
        emit writeError(QStringLiteral("file"), message);
        return false;
    }
    bool created = !native.isEmpty() && QDir().mkpath(absolute);
    if (created) {
        try {
            XFileSpec folder(XString::FromQString(absolute));
            folder.EnsureFolder();
            pdeFolder_ = folder;
        } catch (const XException&) {
            created = false;
        }
    }
    if (!created) {
        const QString message = QStringLiteral("Could not create pde folder: ") + absolute;
        emit writeLog(LogManager::Error, message, QStringLiteral("BridgeTaskBase::SetPDEFolder"));
        emit writeError(QStringLiteral("file"), message);
        return false;
    }
    return true;
}

void BridgeTaskBase::PutJobText(const QString& text)
{
    emit writeProgressIncrement(text);
    LogMessage(LogManager::Informational, text, QStringLiteral("BridgeTaskBase::PutJobText"));
}

void BridgeTaskBase::PutJobText(const XString& text)
{
    PutJobText(text.ToQString());
}

int BridgeTaskBase::CalculateProgressSize(int exportKinds, int setup, int lut, int import, int daily,
                                          int period, const XFileSpec& pdeFolder)
{
    const struct
    {
        int total;
        const char* message;
    } budgets[] = {
        {setup, "Calculating Progress Size: Setup total is 0 or less"},
        {lut, "Calculating Progress Size: LUT total is 0 or less"},
        {import, "Calculating Progress Size: Import total is 0 or less"},
        {daily, "Calculating Progress Size: Daily Att total is 0 or less"},
        {period, "Calculating Progress Size: Period Att total is 0 or less"},
    };
    for (const auto& budget : budgets) {
        if (budget.total <= 0) {
            LogMessage(LogManager::Informational, budget.message, progressMethod);
        }
    }

    int size = setup + lut + 2;
    if ((exportKinds & ExportDemographics) != 0) {
        size += import;
    }
    if ((exportKinds & ExportAttendance) == 0) {
        return size;
    }

    const XDate today = Today();
    XDate since = SchoolConfigFile::ReadUpdateDate(pdeFolder);
    if (since.IsNone()) {
        // The school year's usual first day.
        since = XDate::FromYMD(today.Month() >= 9 ? today.Year() : today.Year() - 1, 9, 3);
    }
    int span = 1;
    if (since < today) {
        span = (today.Day() - since.Day()) / 6;
    }
    if (span < 1) {
        span = 1;
    }

    const int dailyPart =
        Parameter(QStringLiteral("filterdaily")) != QLatin1String("true") && daily > 0 ? span * daily + 1 : 0;
    const int periodPart = Parameter(QStringLiteral("filterperiod")) != QLatin1String("true") && period > 0
                               ? span * period + 1
                               : 0;
    return size + dailyPart + periodPart;
}
