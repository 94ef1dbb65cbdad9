#pragma once

#include "app/appbase.h"

#include <QStringList>

#include <memory>

class BridgeTaskBase;

// The student-information-system flavour of the application object: the option table, the command
// line, the six commands and the extraction task they hand a run to.
class SISConfig : public AppBase
{
    Q_OBJECT

public:
    explicit SISConfig(QObject* parent = nullptr);
    ~SISConfig() override;

    // Parses the command line, checks the command's requirements, runs one command and writes the
    // status file. The result is the process exit code.
    int processCommandLine(int argc, const char* const* argv);
    // The password the host set in the environment (RZ_PASSWORD): used when the command line gives
    // none, since no other account can read a process's environment.
    void setEnvironmentPassword(const QString& password) { environmentPassword_ = password; }

    void afterCommand() override;
    ParamDef* addParam(const QString& group, const QString& paramkey, const QString& paramname,
                       const QString& type, const QString& help, const QString& defaultValue) override;
    int commandRun(int exportKinds) override;
    int commandDefaults() override;
    int listValues(const QString& paramkey) override;
    void defineOptions() override;

protected:
    // The argument list as used in messages: a password's value is left out.
    QStringList maskedArguments(const QStringList& arguments) const;
    QString usageText(const QString& programName) const;
    void cleanOptionValues();
    int exportKindMask() const;
    // Opens the log file, clears the finished markers, marks the run as started and writes the header.
    // False, with why in refusal, when the log file found is not the running account's own.
    bool prepareRun(const QString& folder, QString& refusal);
    // Why a run may not use the output or log folder (another account's, or writable by others); empty
    // when both may be used.
    QString untrustedFolder(const QString& folder) const;
    // The log folder of a run into the folder: --logpath, or the folder, with unusual characters as "_".
    QString logFolderOf(const QString& folder) const;
    // Where QVConfig.xml is, or empty when the search found no candidate folder.
    QString findConfigFile();

    std::unique_ptr<BridgeTaskBase> task;

private:
    QString environmentPassword_;
};
