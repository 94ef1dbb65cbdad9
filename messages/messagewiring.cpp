#include "messages/messagewiring.h"

#include "log/logmanager.h"
#include "messages/hostmessages.h"
#include "messages/sismessagewriter.h"

void connectHostMessages(const HostMessages* sender, SISMessageWriter* writer, LogManager* log)
{
    if (!writer)
        writer = SISMessageWriter::instance();
    if (!log)
        log = LogManager::instance();

    // Direct connections: a signal's line is written before the emitting call returns.
    const auto route = [&](auto signal, auto slot) {
        QObject::connect(sender, signal, writer, slot, Qt::DirectConnection);
    };
    using W = SISMessageWriter;
    using H = HostMessages;
    QObject::connect(sender, &H::writeLog, log, &LogManager::log, Qt::DirectConnection);
    route(&H::writeVersion, &W::outVersion);
    route(&H::writeParams, &W::outParams);
    route(&H::writeHiddenParam, &W::outHiddenParam);
    route(&H::writeList, &W::outList);
    route(&H::writeTree, &W::outTree);
    route(&H::writeHidden, &W::outHidden);
    route(&H::writeFile, &W::outFile);
    route(&H::writeNumber, &W::outNumber);
    route(&H::writeDate, &W::outDate);
    route(&H::writeTest, &W::outTest);
    route(&H::writeStatus, &W::outStatus);
    route(&H::writeManage, &W::outManage);
    route(&H::writeProgress, &W::outProgress);
    route(&H::writeProgressIncrement, &W::outProgress_increment);
    route(&H::writeProgressWarning, &W::outProgress_warning);
    route(&H::writeSetting, &W::outSetting);
    route(
        &H::writeSettingIncrement,
        qOverload<const QString&, const QString&, const QString&, const QString&>(&W::outSetting_increment));
    route(&H::writeSettingIncrementGrouping,
          qOverload<const QString&, const QString&, const QString&, const QString&, const QString&>(
              &W::outSetting_increment));
    route(&H::writeWarning, &W::outWarning);
    route(&H::writeMissing, &W::outMissing);
    route(&H::writeError, &W::outError);
    route(&H::clearMessages, &W::clearMessages);
}
