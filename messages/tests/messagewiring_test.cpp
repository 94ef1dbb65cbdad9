#include "messages/messagewiring.h"

#include "log/logmanager.h"
#include "messages/hostmessages.h"
#include "messages/sismessagewriter.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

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

// Every protocol message reaches the host as its exact line, on its stream.
TEST_F(WiringFixture, EverySignalReachesItsSlot)
{
    HostMessages app;
    connectHostMessages(&app, &writer, &log);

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

TEST_F(WiringFixture, EachSignalIsConnectedOnce)
{
    HostMessages app;
    connectHostMessages(&app, &writer, &log);
    emit app.writeProgress("end_progress");
    emit app.writeLog(4, "w", "m");
    EXPECT_EQ(QByteArray("end_progress\n"), out.data());
    EXPECT_EQ(QByteArray("log\tWarning      \t09:00:00\tm\tw\n"), console.data());
}

} // namespace
