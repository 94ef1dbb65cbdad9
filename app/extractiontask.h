#pragma once

#include <QMap>
#include <QString>

#include <memory>

class QObject;

// The task a run is handed to, as the application object uses it: the object whose message signals
// reach the host, and the call that runs one extraction.
class ExtractionTask
{
public:
    virtual ~ExtractionTask() = default;
    virtual const QObject* sender() const = 0;
    virtual bool BeginExecute(const QMap<QString, QString>& parameters, int exportKinds, QString& error) = 0;
};

// Null while this build has no extraction engine.
std::unique_ptr<ExtractionTask> createExtractionTask();
