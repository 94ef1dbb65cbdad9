// Writes a fixed sequence through the process-wide writer and log manager, so that a test can read
// what really reaches standard output and standard error.
#include "log/logmanager.h"
#include "messages/sismessagewriter.h"

#include <QCoreApplication>
#include <QDateTime>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    LogManager* log = LogManager::instance(QStringLiteral("Rurizur"));
    log->setClock([] { return QDateTime(QDate(2014, 12, 23), QTime(22, 5, 19)); });
    SISMessageWriter* writer = SISMessageWriter::instance();

    writer->outProgress(QStringLiteral("start_progress"), 2);
    log->log(LogManager::Progress, QStringLiteral("Reading Student Demographics..."),
             QStringLiteral("ExpEngine::Execute"));
    writer->outProgress_increment(QStringLiteral("Reading Student Demographics..."));
    writer->outMissing(QStringLiteral("dsn"), QStringLiteral("DSN missing or blank."));
    log->log(LogManager::Debug, QStringLiteral("never on the console"), QString());
    writer->outWarning(QStringLiteral("connection"), QStringLiteral("Required parameter missing."));
    writer->outError(QStringLiteral("list"), QStringLiteral("List type not set up."));
    writer->outUsage(QStringLiteral("  run --path=<folder>"));
    writer->outProgress(QStringLiteral("end_progress"), -1);
    writer->outMissing(QStringLiteral("pwd"), QStringLiteral("never flushed"));
    return 0;
}
