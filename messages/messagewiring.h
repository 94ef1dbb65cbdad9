#pragma once

class HostMessages;
class LogManager;
class SISMessageWriter;

// Connects every message signal of the sender directly to its slot: `writeLog` to the log manager's
// log slot, the others to the writer's. The connections are made with member pointers, so a signal
// and slot that do not match fail to compile. Null targets mean the process-wide instances (asking
// for the log manager writes a header block when a log file is open).
void connectHostMessages(const HostMessages* sender, SISMessageWriter* writer = nullptr,
                         LogManager* log = nullptr);
