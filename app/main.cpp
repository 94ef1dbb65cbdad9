#include "app/bridgebase.h"
#include "app/programarguments.h"
#include "platform/platform.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // Before anything else: the password must leave the process list, and no core or same-account
    // reader of this process's memory may find it later.
    Platform::ProtectProcess();
    ProgramArguments arguments(argc, argv);
    const QString environmentPassword = QString::fromStdString(Platform::TakeEnvironmentValue("RZ_PASSWORD"));

    // A core application: the bridge runs on servers without a display.
    QCoreApplication application(arguments.count(), arguments.vector());
    int result = 0;
    {
        BridgeBase bridge;
        bridge.setEnvironmentPassword(environmentPassword);
        result = bridge.processCommandLine(arguments.count(), arguments.vector());
    }
    return result;
}
