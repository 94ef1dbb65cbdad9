#pragma once

class QObject;
class LogManager;
class SISMessageWriter;

// Which message signals a sender declares: the application object declares them all, the
// extraction task everything except the tree, hidden, status, manage and grouped-setting signals.
enum class MessageSender
{
    Application,
    Task
};

// Connects the sender's message signals (writeLog, writeVersion, ... clearMessages, declared with
// `const QString&` arguments and int totals) to the log manager's log slot and the writer's slots,
// directly. Null targets mean the process-wide instances (asking for the log manager writes a header
// block when a log file is open). Returns false when a signal is missing.
bool connectMessageSignals(const QObject* sender, MessageSender kind, SISMessageWriter* writer = nullptr,
                           LogManager* log = nullptr);
