#include "messages/sismessagewriter.h"

#include "messages/protocol.h"

#include "foundation/linerule.h"

#include <QFile>
#include <QIODevice>

#include <cstdio>

namespace {

SISMessageWriter* globalWriter = nullptr;

QString totalField(int total)
{
    return QString::number(total);
}

} // namespace

SISMessageWriter* SISMessageWriter::instance()
{
    if (!globalWriter) {
        // Lives until the process ends; nothing owns it.
        globalWriter = new SISMessageWriter(nullptr, nullptr);
    }
    return globalWriter;
}

SISMessageWriter::SISMessageWriter(QIODevice* out, QIODevice* err, QObject* parent)
    : QObject(parent), out_(out), err_(err)
{
    if (!out_) {
        ownOut_ = std::make_unique<QFile>();
        ownOut_->open(stdout, QIODevice::WriteOnly);
        out_ = ownOut_.get();
    }
    if (!err_) {
        ownErr_ = std::make_unique<QFile>();
        ownErr_->open(stderr, QIODevice::WriteOnly);
        err_ = ownErr_.get();
    }
}

SISMessageWriter::~SISMessageWriter() = default;

QString SISMessageWriter::composeLine(const QString& keyword, const QStringList& fields)
{
    // Outside text (paths, settings, database and exception texts) must not add fields or lines.
    QString line = LineRule::field(keyword);
    for (const QString& field : fields) {
        line += Protocol::Separator;
        line += LineRule::field(field);
    }
    return line;
}

QString SISMessageWriter::composeLine(QLatin1StringView keyword, const QStringList& fields)
{
    return composeLine(QString(keyword), fields);
}

void SISMessageWriter::writeLine(QIODevice* device, const QString& line)
{
    device->write((line + QLatin1Char('\n')).toUtf8());
    // Flushed at once so the host sees the line before the emitting call returns.
    if (auto* file = qobject_cast<QFileDevice*>(device))
        file->flush();
}

void SISMessageWriter::outUsage(const QString& text)
{
    writeLine(err_, QStringLiteral("Usage: \n") + text);
}

void SISMessageWriter::outEmptyProgress()
{
    outProgress(Protocol::StartProgress, 0);
    outProgress(Protocol::EndProgress, Protocol::NoTotal);
}

void SISMessageWriter::outVersion(const QString& alias, const QString& version, const QString& minversion,
                                  const QString& vname, const QString& guide)
{
    writeLine(out_, composeLine(Protocol::Version, {alias, version, minversion, vname, guide}));
}

void SISMessageWriter::outParams(const QString& paramkey, const QString& type, const QString& paramname,
                                 const QString& help, const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::Params, {paramkey, type, paramname, help, defaultValue}));
}

void SISMessageWriter::outHiddenParam(const QString& paramkey, const QString& paramvalue,
                                      const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::HiddenParam, {paramkey, paramvalue, defaultValue}));
}

void SISMessageWriter::outList(const QString& type, const QString& paramvalue, const QString& displaykey,
                               const QString& displayname, const QString& defaultValue)
{
    // Each accepted type is sent as the keyword of the same text.
    static const QLatin1StringView listKeywords[] = {Protocol::List, Protocol::BridgeList,
                                                     Protocol::SchoolList, Protocol::DistrictList,
                                                     Protocol::YearList};
    for (const QLatin1StringView keyword : listKeywords) {
        if (type == keyword) {
            writeLine(out_, composeLine(keyword, {paramvalue, displaykey, displayname, defaultValue}));
            return;
        }
    }
    outError(QString(Protocol::List), QStringLiteral("List type not set up."));
}

void SISMessageWriter::outTree(const QString& paramvalue, const QString& displaykey, const QString& parentkey,
                               const QString& displayname, const QString& defaultValue)
{
    writeLine(out_,
              composeLine(Protocol::Tree, {paramvalue, displaykey, parentkey, displayname, defaultValue}));
}

void SISMessageWriter::outHidden(const QString& paramkey, const QString& type, const QString& paramname,
                                 const QString& help, const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::Hidden, {paramkey, type, paramname, help, defaultValue}));
}

void SISMessageWriter::outFile(const QString& paramkey, const QString& extension, const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::File, {paramkey, extension, defaultValue}));
}

void SISMessageWriter::outNumber(const QString& paramkey, const QString& extension,
                                 const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::Number, {paramkey, extension, defaultValue}));
}

void SISMessageWriter::outDate(const QString& paramkey, const QString& startdate, const QString& enddate,
                               const QString& defaultValue)
{
    writeLine(out_, composeLine(Protocol::Date, {paramkey, startdate, enddate, defaultValue}));
}

void SISMessageWriter::outTest(const QString& success, const QString& group, const QString& message)
{
    // The host expects the group before the result.
    writeLine(out_, composeLine(Protocol::Test, {group, success, message}));
}

void SISMessageWriter::outStatus(const QString& success, const QString& date, const QString& message)
{
    writeLine(out_, composeLine(Protocol::Status, {success, date, message}));
}

void SISMessageWriter::outManage(const QString& success, const QString& message)
{
    writeLine(out_, composeLine(Protocol::Manage, {success, message}));
}

void SISMessageWriter::outProgress(const QString& progress_type, int progress_total)
{
    QStringList fields;
    if (progress_total != Protocol::NoTotal)
        fields.append(totalField(progress_total));
    writeLine(out_, composeLine(progress_type, fields));
}

void SISMessageWriter::outProgress_increment(const QString& progress_message)
{
    QStringList fields;
    if (!progress_message.isEmpty())
        fields.append(progress_message);
    writeLine(out_, composeLine(Protocol::IncProgress, fields));
}

void SISMessageWriter::outProgress_warning(const QString& progress_message)
{
    if (progress_message.isEmpty())
        writeLine(out_, QString(Protocol::IncProgress));
    else
        writeLine(out_, composeLine(Protocol::WarnProgress, {progress_message}));
}

void SISMessageWriter::outSetting(const QString& setting_type, int setting_total)
{
    QStringList fields;
    if (setting_total != Protocol::NoTotal)
        fields.append(totalField(setting_total));
    writeLine(out_, composeLine(setting_type, fields));
}

void SISMessageWriter::outSetting_increment(const QString& setting_type, const QString& group,
                                            const QString& key, const QString& value)
{
    writeLine(out_, composeLine(setting_type, {group, key, value}));
}

void SISMessageWriter::outSetting_increment(const QString& setting_type, const QString& group,
                                            const QString& key, const QString& value, const QString& grouping)
{
    writeLine(out_, composeLine(setting_type, {group, key, value, grouping}));
}

void SISMessageWriter::flushPending()
{
    while (!pending_.isEmpty())
        writeLine(err_, pending_.takeFirst());
}

void SISMessageWriter::outWarning(const QString& key, const QString& message)
{
    flushPending();
    writeLine(out_, composeLine(Protocol::Warning, {key, message}));
}

void SISMessageWriter::outMissing(const QString& paramkey, const QString& message)
{
    const QString line = composeLine(Protocol::Missing, {paramkey, message});
    if (!pending_.contains(line))
        pending_.append(line);
}

void SISMessageWriter::outError(const QString& key, const QString& message)
{
    flushPending();
    writeLine(err_, composeLine(Protocol::Error, {key, message}));
}

void SISMessageWriter::clearMessages()
{
    pending_.clear();
}
