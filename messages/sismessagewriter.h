#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QIODevice;

// Writes the host protocol lines. Everything goes to standard output except "error" lines and the
// queued "missing" lines, which go to standard error. Each line is flushed as soon as it is written,
// so a host reading both pipes sees it before the emitting call returns.
class SISMessageWriter : public QObject
{
    Q_OBJECT

public:
    // The process-wide writer on the standard streams, created on first request, never destroyed.
    static SISMessageWriter* instance();

    // A writer on the given devices (not owned; both must be open for writing). Production code
    // uses instance().
    SISMessageWriter(QIODevice* out, QIODevice* err, QObject* parent = nullptr);
    ~SISMessageWriter() override;

    SISMessageWriter(const SISMessageWriter&) = delete;
    SISMessageWriter& operator=(const SISMessageWriter&) = delete;

    // "Usage: \n", the text and a line end on standard error.
    void outUsage(const QString& text);
    // "start_progress" with total 0, then a bare "end_progress".
    void outEmptyProgress();

    // "missing" lines waiting for the next warning or error.
    const QStringList& pendingMessages() const { return pending_; }

public slots:
    void outVersion(const QString& alias, const QString& version, const QString& minversion,
                    const QString& vname, const QString& guide);
    void outParams(const QString& paramkey, const QString& type, const QString& paramname,
                   const QString& help, const QString& defaultValue);
    void outHiddenParam(const QString& paramkey, const QString& paramvalue, const QString& defaultValue);
    // The type picks the keyword; an unknown type writes the error "List type not set up." instead.
    void outList(const QString& type, const QString& paramvalue, const QString& displaykey,
                 const QString& displayname, const QString& defaultValue);
    void outTree(const QString& paramvalue, const QString& displaykey, const QString& parentkey,
                 const QString& displayname, const QString& defaultValue);
    void outHidden(const QString& paramkey, const QString& type, const QString& paramname,
                   const QString& help, const QString& defaultValue);
    void outFile(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void outNumber(const QString& paramkey, const QString& extension, const QString& defaultValue);
    void outDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                 const QString& defaultValue);
    // Written as "test", group, success, message.
    void outTest(const QString& success, const QString& group, const QString& message);
    void outStatus(const QString& success, const QString& date, const QString& message);
    void outManage(const QString& success, const QString& message);
    // A total of -1 leaves the total field out.
    void outProgress(const QString& progress_type, int progress_total);
    // An empty message writes the bare keyword.
    void outProgress_increment(const QString& progress_message);
    // An empty message writes a bare "inc_progress".
    void outProgress_warning(const QString& progress_message);
    void outSetting(const QString& setting_type, int setting_total);
    void outSetting_increment(const QString& setting_type, const QString& group, const QString& key,
                              const QString& value);
    void outSetting_increment(const QString& setting_type, const QString& group, const QString& key,
                              const QString& value, const QString& grouping);
    // Flushes the queued "missing" lines to standard error first.
    void outWarning(const QString& key, const QString& message);
    // Queued (without duplicates) until the next warning or error.
    void outMissing(const QString& paramkey, const QString& message);
    // Flushes the queued "missing" lines, then writes the error to standard error.
    void outError(const QString& key, const QString& message);
    // Drops the queued "missing" lines unwritten.
    void clearMessages();

private:
    static QString composeLine(QLatin1StringView keyword, const QStringList& fields);
    static QString composeLine(const QString& keyword, const QStringList& fields);
    static void writeLine(QIODevice* device, const QString& line);
    void flushPending();

    std::unique_ptr<QFile> ownOut_;
    std::unique_ptr<QFile> ownErr_;
    QIODevice* out_ = nullptr;
    QIODevice* err_ = nullptr;
    QStringList pending_;
};
