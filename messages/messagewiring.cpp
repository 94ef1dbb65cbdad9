#include "messages/messagewiring.h"

#include "log/logmanager.h"
#include "messages/sismessagewriter.h"

#include <QObject>

namespace {

struct Route
{
    const char* signal;
    const char* slot;
    bool fromTask;
};

// SIGNAL()/SLOT() spellings, in the order the senders declare the signals.
// Not constexpr: SIGNAL() and SLOT() are function calls in debug builds.
const Route writerRoutes[] = {
    {SIGNAL(writeVersion(QString, QString, QString, QString, QString)),
     SLOT(outVersion(QString, QString, QString, QString, QString)), true},
    {SIGNAL(writeParams(QString, QString, QString, QString, QString)),
     SLOT(outParams(QString, QString, QString, QString, QString)), true},
    {SIGNAL(writeHiddenParam(QString, QString, QString)), SLOT(outHiddenParam(QString, QString, QString)),
     true},
    {SIGNAL(writeList(QString, QString, QString, QString, QString)),
     SLOT(outList(QString, QString, QString, QString, QString)), true},
    {SIGNAL(writeTree(QString, QString, QString, QString, QString)),
     SLOT(outTree(QString, QString, QString, QString, QString)), false},
    {SIGNAL(writeHidden(QString, QString, QString, QString, QString)),
     SLOT(outHidden(QString, QString, QString, QString, QString)), false},
    {SIGNAL(writeFile(QString, QString, QString)), SLOT(outFile(QString, QString, QString)), true},
    {SIGNAL(writeNumber(QString, QString, QString)), SLOT(outNumber(QString, QString, QString)), true},
    {SIGNAL(writeDate(QString, QString, QString, QString)), SLOT(outDate(QString, QString, QString, QString)),
     true},
    {SIGNAL(writeTest(QString, QString, QString)), SLOT(outTest(QString, QString, QString)), true},
    {SIGNAL(writeStatus(QString, QString, QString)), SLOT(outStatus(QString, QString, QString)), false},
    {SIGNAL(writeManage(QString, QString)), SLOT(outManage(QString, QString)), false},
    {SIGNAL(writeProgress(QString, int)), SLOT(outProgress(QString, int)), true},
    {SIGNAL(writeProgressIncrement(QString)), SLOT(outProgress_increment(QString)), true},
    {SIGNAL(writeProgressWarning(QString)), SLOT(outProgress_warning(QString)), true},
    {SIGNAL(writeSetting(QString, int)), SLOT(outSetting(QString, int)), true},
    {SIGNAL(writeSettingIncrement(QString, QString, QString, QString)),
     SLOT(outSetting_increment(QString, QString, QString, QString)), true},
    {SIGNAL(writeSettingIncrementGrouping(QString, QString, QString, QString, QString)),
     SLOT(outSetting_increment(QString, QString, QString, QString, QString)), false},
    {SIGNAL(writeWarning(QString, QString)), SLOT(outWarning(QString, QString)), true},
    {SIGNAL(writeMissing(QString, QString)), SLOT(outMissing(QString, QString)), true},
    {SIGNAL(writeError(QString, QString)), SLOT(outError(QString, QString)), true},
    {SIGNAL(clearMessages()), SLOT(clearMessages()), true},
};

} // namespace

bool connectMessageSignals(const QObject* sender, MessageSender kind, SISMessageWriter* writer,
                           LogManager* log)
{
    if (!writer)
        writer = SISMessageWriter::instance();
    if (!log)
        log = LogManager::instance();

    bool all = static_cast<bool>(QObject::connect(sender, SIGNAL(writeLog(int, QString, QString)), log,
                                                  SLOT(log(int, QString, QString)), Qt::DirectConnection));
    for (const Route& route : writerRoutes) {
        if (kind == MessageSender::Task && !route.fromTask)
            continue;
        all = static_cast<bool>(
                  QObject::connect(sender, route.signal, writer, route.slot, Qt::DirectConnection)) &&
              all;
    }
    return all;
}
