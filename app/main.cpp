#include "app/bridgebase.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    // A core application: the bridge runs on servers without a display.
    QCoreApplication application(argc, argv);
    int result = 0;
    {
        BridgeBase bridge;
        result = bridge.processCommandLine(argc, argv);
    }
    return result;
}
