/*
 * Gives the base task its default behaviour: progress size 0, an Execute that fails with an error
 * text, a LoadList that only logs that it is not set up, and a CreateTask that makes another base
 * task. All logging goes through the QString LogMessage, which always emits writeLog and, at two
 * levels, also a progress signal. LogAndThrow logs first and then throws XException with the same
 * text. SetProgressTotals only stores the five budgets in protected fields.
 */
#include "task/apptaskbase.h"

#include "foundation/xexception.h"
#include "log/logmanager.h"

// logManager_ is taken from LogManager::instance() when the task is built.
AppTaskBase::AppTaskBase(QObject* parent) : HostMessages(parent), logManager_(LogManager::instance()) {}

AppTaskBase::~AppTaskBase() = default;

int AppTaskBase::GetProgressSize(int /*exportKinds*/)
{
    return 0;
}

bool AppTaskBase::Execute(ParameterMap /*parameters*/, int /*exportKinds*/, QString& error)
{
    error = QStringLiteral("Execute not defined correctly in ExpEngine.");
    return false;
}

bool AppTaskBase::LoadList(const QString& /*list*/, const QString& /*paramkey*/, ParameterMap /*parameters*/,
                           QString& /*error*/)
{
    // Logs "Not set up yet." under this method name and returns false.
    return NotSetUp(QStringLiteral("AppTaskBase::LoadList"));
}

std::unique_ptr<AppTaskBase> AppTaskBase::CreateTask()
{
    return std::make_unique<AppTaskBase>();
}

void AppTaskBase::LogMessage(int level, const QString& message, const QString& method)
{
    if (level == LogManager::Progress) {
        // A progress message also raises the progress increment, and it is still logged below.
        emit writeProgressIncrement(message);
    } else if (level == 6) {
        emit writeProgressWarning(message);
    }
    // Reached at every level, including the two above, so each message ends up in writeLog.
    emit writeLog(level, message, method);
}

void AppTaskBase::LogMessage(int level, const XString& message, const QString& method)
{
    // The XString and char overloads convert their text and forward it to the QString version, so
    // the signal logic lives in one place.
    LogMessage(level, message.ToQString(), method);
}

void AppTaskBase::LogMessage(int level, const char* message, const QString& method)
{
    LogMessage(level, XString(message).ToQString(), method);
}

void AppTaskBase::LogAndThrow(int level, const QString& message, const QString& method)
{
    LogMessage(level, message, method);
    // The message is turned back into a std::string for the exception, after it has been logged.
    throw XException(XString::FromQString(message).Std());
}

void AppTaskBase::LogAndThrow(int level, const XString& message, const QString& method)
{
    LogMessage(level, message.ToQString(), method);
    throw XException(message.Std());
}

void AppTaskBase::LogAndThrow(int level, const char* message, const QString& method)
{
    LogAndThrow(level, XString(message), method);
}

bool AppTaskBase::NotSetUp(const QString& method)
{
    LogMessage(LogManager::Error, QStringLiteral("Not set up yet."), method);
    return false;
}

void AppTaskBase::SetProgressTotals(int setup, int lut, int import, int dailyAttendance, int periodAttendance)
{
    setupTotal_ = setup;
    lutTotal_ = lut;
    importTotal_ = import;
    dailyAttendanceTotal_ = dailyAttendance;
    periodAttendanceTotal_ = periodAttendance;
}
