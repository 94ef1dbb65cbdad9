#pragma once

#include "foundation/xstring.h"
#include "messages/hostmessages.h"

#include <QMap>
#include <QString>

#include <memory>

class LogManager;

using ParameterMap = QMap<QString, QString>;

// Export-kind bits of a run.
enum ExportKind : int
{
    ExportDemographics = 1,
    ExportAttendance = 2,
    ExportEverything = -1,
};

// The generic task: carries a run's parameters and progress budgets and reaches the host only
// through its message signals (wired by the application object).
class AppTaskBase : public HostMessages
{
    Q_OBJECT

public:
    explicit AppTaskBase(QObject* parent = nullptr);
    ~AppTaskBase() override;

    AppTaskBase(const AppTaskBase&) = delete;
    AppTaskBase& operator=(const AppTaskBase&) = delete;

    virtual int GetProgressSize(int exportKinds);
    virtual bool Execute(ParameterMap parameters, int exportKinds, QString& error);
    virtual bool LoadList(const QString& list, const QString& paramkey, ParameterMap parameters,
                          QString& error);
    virtual std::unique_ptr<AppTaskBase> CreateTask();

    // The task's single logging path. Level 5 also reaches the host as a progress increment, level 6
    // as a progress warning.
    void LogMessage(int level, const QString& message, const QString& method = QString());
    void LogMessage(int level, const XString& message, const QString& method = QString());
    void LogMessage(int level, const char* message, const QString& method = QString());
    // LogMessage, then an XException carrying the message.
    [[noreturn]] void LogAndThrow(int level, const QString& message, const QString& method = QString());
    [[noreturn]] void LogAndThrow(int level, const XString& message, const QString& method = QString());
    [[noreturn]] void LogAndThrow(int level, const char* message, const QString& method = QString());
    // Logs "Not set up yet." at Error under the method; returns false.
    bool NotSetUp(const QString& method);

    // The parameters of the current run.
    const ParameterMap& Parameters() const noexcept { return parameters_; }
    void SetParameters(ParameterMap parameters) { parameters_ = std::move(parameters); }
    QString Parameter(const QString& key) const { return parameters_.value(key); }

    int ProgressSize() const noexcept { return progressSize_; }

    void SetProgressTotals(int setup, int lut, int import, int dailyAttendance, int periodAttendance);

protected:
    LogManager* logManager_ = nullptr;
    int setupTotal_ = 0;
    int lutTotal_ = 0;
    int importTotal_ = 0;
    int dailyAttendanceTotal_ = 0;
    int periodAttendanceTotal_ = 0;
    int progressSize_ = 0;

private:
    ParameterMap parameters_;
};
