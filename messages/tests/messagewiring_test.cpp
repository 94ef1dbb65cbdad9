#include "messages/messagewiring.h"

#include "log/logmanager.h"
#include "messages/sismessagewriter.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

// Declares the message signals the way the application object does.
class FakeApplication : public QObject
{
    Q_OBJECT

signals:
    void writeLog(int level, const QString& message, const QString& method);
    void writeVersion(const QString& alias, const QString& version, const QString& minversion,
                      const QString& vname, const QString& guide);
    void writeParams(const QString& paramkey, const QString& type, const QString& paramname,
                     const QString& help, const QString& defaultValue);
    void writeHiddenParam(const QString& paramkey, const QString& paramvalue, const QString& defaultValue);
    void writeList(const QString& type, const QString& paramvalue, const QString& displaykey,
                   const QString& displayname, const QString& defaultValue);
    void writeTree(const QString& paramvalue, const QString& displaykey, const QString& parentkey,
                   const QString& displayname, const QString& defaultValue);
    void writeHidden(const QString& paramkey, const QString& type, const QString& paramname,
                     const QString& help, const QString& defaultValue);
    void writeFile(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void writeNumber(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void writeDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                   const QString& defaultValue);
    void writeTest(const QString& success, const QString& group, const QString& message);
    void writeStatus(const QString& success, const QString& date, const QString& message);
    void writeManage(const QString& success, const QString& message);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());
    void writeSetting(const QString& setting_type, int setting_total = -1);
    void writeSettingIncrement(const QString& setting_type, const QString& group, const QString& key,
                               const QString& value);
    void writeSettingIncrementGrouping(const QString& setting_type, const QString& group, const QString& key,
                                       const QString& value, const QString& grouping);
    void writeWarning(const QString& key, const QString& message);
    void writeMissing(const QString& paramkey, const QString& message);
    void writeError(const QString& key, const QString& message);
    void clearMessages();
};

// The task's set: no tree, hidden, status, manage or grouped setting.
class FakeTask : public QObject
{
    Q_OBJECT

signals:
    void writeLog(int level, const QString& message, const QString& method);
    void writeVersion(const QString& alias, const QString& version, const QString& minversion,
                      const QString& vname, const QString& guide);
    void writeParams(const QString& paramkey, const QString& type, const QString& paramname,
                     const QString& help, const QString& defaultValue);
    void writeHiddenParam(const QString& paramkey, const QString& paramvalue, const QString& defaultValue);
    void writeList(const QString& type, const QString& paramvalue, const QString& displaykey,
                   const QString& displayname, const QString& defaultValue);
    void writeFile(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void writeNumber(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void writeDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                   const QString& defaultValue);
    void writeTest(const QString& success, const QString& group, const QString& message);
    void writeProgress(const QString& progress_type, int progress_total = -1);
    void writeProgressIncrement(const QString& progress_message = QString());
    void writeProgressWarning(const QString& progress_message = QString());
    void writeSetting(const QString& setting_type, int setting_total = -1);
    void writeSettingIncrement(const QString& setting_type, const QString& group, const QString& key,
                               const QString& value);
    void writeWarning(const QString& key, const QString& message);
    void writeMissing(const QString& paramkey, const QString& message);
    void writeError(const QString& key, const QString& message);
    void clearMessages();
};

class WiringFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        console.open(QIODevice::WriteOnly);
    }

    QBuffer out;
    QBuffer err;
    QBuffer console;
    SISMessageWriter writer{&out, &err};
    LogManager log{QStringLiteral("Rurizur"), QString(), QString(), &console,
                   [] { return QDateTime(QDate(2014, 12, 23), QTime(9, 0, 0)); }};
};

TEST_F(WiringFixture, ApplicationSignalsReachEverySlot)
{
    FakeApplication app;
    ASSERT_TRUE(connectMessageSignals(&app, MessageSender::Application, &writer, &log));

    emit app.writeLog(7, QStringLiteral("appPath: /home/u"), QStringLiteral("SISConfig::AppDataPath"));
    emit app.writeVersion("a", "v", "m", "n", "g");
    emit app.writeParams("k", "t", "n", "h", "d");
    emit app.writeHiddenParam("k", "v", "d");
    emit app.writeList("school_list", "v", "k", "n", "d");
    emit app.writeTree("v", "k", "p", "n", "d");
    emit app.writeHidden("k", "t", "n", "h", "d");
    emit app.writeFile("k", "e", "d");
    emit app.writeNumber("k", "e", "d");
    emit app.writeDate("k", "s", "e", "d");
    emit app.writeTest("fail", "school", "Parameter not valid.");
    emit app.writeStatus("s", "d", "m");
    emit app.writeManage("s", "m");
    emit app.writeProgress("start_progress", 0);
    emit app.writeProgress("end_progress");
    emit app.writeProgressIncrement("step");
    emit app.writeProgressIncrement();
    emit app.writeProgressWarning("odd");
    emit app.writeProgressWarning();
    emit app.writeSetting("start_setting", 2);
    emit app.writeSetting("end_setting");
    emit app.writeSettingIncrement("setting", "g", "k", "v");
    emit app.writeSettingIncrementGrouping("setting", "g", "k", "v", "x");
    emit app.writeMissing("dsn", "DSN missing or blank.");
    emit app.writeWarning("connection", "Required parameter missing.");
    emit app.writeMissing("pwd", "dropped");
    emit app.clearMessages();
    emit app.writeError("e", "m");

    EXPECT_EQ(QByteArray("log\tInformational\t09:00:00\tSISConfig::AppDataPath\tappPath: /home/u\n"),
              console.data());
    EXPECT_EQ(QByteArray("version\ta\tv\tm\tn\tg\n"
                         "params\tk\tt\tn\th\td\n"
                         "hidden_param\tk\tv\td\n"
                         "school_list\tv\tk\tn\td\n"
                         "tree\tv\tk\tp\tn\td\n"
                         "hidden\tk\tt\tn\th\td\n"
                         "file\tk\te\td\n"
                         "number\tk\te\td\n"
                         "date\tk\ts\te\td\n"
                         "test\tschool\tfail\tParameter not valid.\n"
                         "status\ts\td\tm\n"
                         "manage\ts\tm\n"
                         "start_progress\t0\n"
                         "end_progress\n"
                         "inc_progress\tstep\n"
                         "inc_progress\n"
                         "warn_progress\todd\n"
                         "inc_progress\n"
                         "start_setting\t2\n"
                         "end_setting\n"
                         "setting\tg\tk\tv\n"
                         "setting\tg\tk\tv\tx\n"
                         "warning\tconnection\tRequired parameter missing.\n"),
              out.data());
    EXPECT_EQ(QByteArray("missing\tdsn\tDSN missing or blank.\nerror\te\tm\n"), err.data());
}

TEST_F(WiringFixture, TaskSignalsReachTheirSlots)
{
    FakeTask task;
    ASSERT_TRUE(connectMessageSignals(&task, MessageSender::Task, &writer, &log));

    emit task.writeLog(5, QStringLiteral("Starting Execution..."),
                       QStringLiteral("BridgeTaskBase::BeginExecute"));
    emit task.writeProgress("start_progress", 14);
    emit task.writeProgressIncrement("Starting Execution...");
    emit task.writeList("bridgelist", "T1", "T1", "Smith", "");
    emit task.writeTest("success", "connection", "Connection Successful.");
    emit task.writeSettingIncrement("setting", "123", "dsn", "RZ");
    emit task.writeMissing("dsn", "DSN missing or blank.");
    emit task.writeError("Data Extractor Problem", "boom");
    emit task.writeProgress("bridge_complete");

    EXPECT_EQ(
        QByteArray("log\tProgress     \t09:00:00\tBridgeTaskBase::BeginExecute\tStarting Execution...\n"),
        console.data());
    EXPECT_EQ(QByteArray("start_progress\t14\n"
                         "inc_progress\tStarting Execution...\n"
                         "bridgelist\tT1\tT1\tSmith\t\n"
                         "test\tconnection\tsuccess\tConnection Successful.\n"
                         "setting\t123\tdsn\tRZ\n"
                         "bridge_complete\n"),
              out.data());
    EXPECT_EQ(QByteArray("missing\tdsn\tDSN missing or blank.\nerror\tData Extractor Problem\tboom\n"),
              err.data());
}

TEST_F(WiringFixture, ASenderWithoutTheApplicationSetIsReported)
{
    FakeTask task;
    EXPECT_FALSE(connectMessageSignals(&task, MessageSender::Application, &writer, &log));
    QObject plain;
    EXPECT_FALSE(connectMessageSignals(&plain, MessageSender::Task, &writer, &log));
}

TEST_F(WiringFixture, EachSignalIsConnectedOnce)
{
    FakeApplication app;
    ASSERT_TRUE(connectMessageSignals(&app, MessageSender::Application, &writer, &log));
    emit app.writeProgress("end_progress");
    emit app.writeLog(4, "w", "m");
    EXPECT_EQ(QByteArray("end_progress\n"), out.data());
    EXPECT_EQ(QByteArray("log\tWarning      \t09:00:00\tm\tw\n"), console.data());
}

} // namespace

#include "messagewiring_test.moc"
