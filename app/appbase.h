#pragma once

#include "app/paramdef.h"
#include "messages/hostmessages.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class LogManager;
class XMLScanner;

// The generic application object: identity properties, the parameter store with its groups and
// requirements, the host message signals (HostMessages), the status files and the host's data folder.
// One exists per process; exactly one command runs on it.
class AppBase : public HostMessages
{
    Q_OBJECT

public:
    explicit AppBase(QObject* parent = nullptr);
    ~AppBase() override;

    AppBase(const AppBase&) = delete;
    AppBase& operator=(const AppBase&) = delete;

    // Command framework.
    virtual void afterCommand() = 0;
    virtual int finishCommand(int result, const QString& folder, const QString& message);
    virtual void writeStatusFile(int result, const QString& folder, const QString& message);
    virtual void fillProperties();

    // Parameters and requirements.
    virtual ParamDef* addParam(const QString& group, const QString& paramkey, const QString& paramname,
                               const QString& type, const QString& help, const QString& defaultValue);
    virtual int checkParamsPresent(const QStringList& paramkeys);
    virtual int checkParamPresent(const QString& paramkey);

    // Commands.
    virtual int commandUsage();
    virtual int commandParams(QString& message);
    virtual int commandRun(int exportKinds) = 0;
    virtual int commandTest(const QString& group, QString& message);
    virtual int commandVersion();
    virtual int commandDefaults();

    // Settings tests and value lists.
    virtual int testGroup(const QString& group, QString& message);
    virtual int listTreeValues(const QString& paramkey);
    virtual int listHiddenValues(const ParamDef& def);
    virtual int listValues(const QString& paramkey) = 0;
    virtual int listBridgeValues(const QString& paramkey);
    virtual int listDistrictValues(const QString& paramkey);
    virtual int listSchoolValues(const QString& paramkey);
    virtual int listYearValues(const QString& paramkey);

    // Canned message sequences with which the host tests its side of the protocol.
    virtual int validateParams(int n, QString& message);
    virtual int validateTest(int n, const QString& group, QString& message);
    virtual int validateRun(int n);
    virtual int validateVersion(int n);
    virtual int validateDefaults(int n);

    // Configuration defaults file.
    virtual void reportDefaultSettings(const XMLScanner& config);
    virtual void reportProblem(const QString& text);
    virtual QString configSubfolder() const;
    virtual void afterDefaultSettings();

    virtual void defineOptions();
    // The host's application-data folder for this program.
    virtual QString AppDataPath();

    // Creates or updates a parameter record; null when the group does not exist.
    ParamDef* setParam(const QString& group, const QString& paramkey, const QString& paramname,
                       const QString& type, const QString& help, const QString& defaultValue);
    void addRequirement(const QString& name, const QStringList& alternative);
    void addPrerequisite(const QString& name, const QString& prerequisite);
    // 0 when the prerequisites and one alternative of the group or command are satisfied.
    int checkRequirements(const QString& name);
    // Also tries the key with "encode" appended and with "encode" removed.
    ParamDef* findParamDef(const QString& paramkey) const;
    int sendParamValues(const ParamDef& def, QString& message);
    QString decodeParamValue(const QString& encoded);

    // Writes the identity, the command and the option values into the log file.
    void LogHeader(const QString& text);
    int undefinedMethod(const QString& name);

    // Routes Qt's own warnings (the command-line parser's among them) into the log.
    static void qMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& text);

    const QStringList& optionNameList() const { return optionNames; }
    QList<ParamDef*> groupParams(const QString& group) const { return groups.value(group); }

protected:
    // "start_progress" 0 followed by a bare "end_progress".
    void sendEmptyProgress();
    // Whether the "validate" option holds an integer, and which.
    bool validationMode(int* n) const;
    // The common part of addParam; `method` and `longFlagLevel` are those of the overriding class.
    ParamDef* registerParam(const QString& group, const QString& paramkey, const QString& paramname,
                            const QString& type, const QString& help, const QString& defaultValue,
                            const QString& method, int longFlagLevel);

    QString appTitle_;
    QString appType_;
    QString appShortName_;
    QString oldShortName_;
    QString appVersion_;
    QString appFrameworkVersion_;
    QString appMinVersion_;
    QString appAlias_;
    QString appUserGuideFileName_;
    QString appFinishedFile_;
    QString appCopyright_;
    QString appBuildDate_;
    QString extractLogStyle;
    QString programPath;
    LogManager* logManager = nullptr;
    QStringList switchNames;
    QStringList optionNames;
    QMap<QString, QString> values;
    QMap<QString, bool> switches;
    QMap<QString, QList<ParamDef*>> groups;
    QMap<QString, ParamDef*> paramDefs;
    QMap<QString, QList<QStringList>> groupAlternatives;
    QMap<QString, QStringList> groupPrerequisites;

    // The compiled-in identity: type, names, versions, alias, guide and copyright.
    void assignIdentity();

private:
    void sendDemonstrationValues(const ParamDef& def);
    // The progress frame the validation variants send for the numbers without a sequence of their own.
    void sendValidationFrame(int n);

    // Owner of every parameter record; the maps above hold plain pointers into it.
    std::vector<std::unique_ptr<ParamDef>> ownedParamDefs_;
};
