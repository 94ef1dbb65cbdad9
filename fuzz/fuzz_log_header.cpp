// The log's encodings of outside text: the header block, the file line (and its Base64 form at the
// proprietary level), the console protocol line, and the dated file name made from a school number.
// Input: a level byte, then school, method, message, title, version and build date separated by NULs.
#include "foundation/linerule.h"
#include "fuzz/fuzzinput.h"
#include "log/logmanager.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QDateTime kNow(QDate(2014, 12, 23), QTime(14, 5, 9));

QString Text(FuzzInput& input)
{
    const std::string_view bytes = input.Text();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The base name the run command makes of a school number (the same character rule).
QString BaseName(const QString& school)
{
    static const QRegularExpression nameChars(QStringLiteral("[^A-Z,a-z,0-9,-_]"));
    QString base = QStringLiteral("Rurizur--") + school;
    base.replace(nameChars, QStringLiteral("_"));
    base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return base;
}

QList<QByteArray> Lines(const QByteArray& bytes)
{
    FUZZ_REQUIRE(bytes.isEmpty() || bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray& line : lines) {
        FUZZ_REQUIRE(line.endsWith('\r'));
        line.chop(1);
        FUZZ_REQUIRE(!line.contains('\r'));
    }
    return lines;
}

// Whether text can reach a file line unchanged (no line break of its own).
bool OneLine(const QString& text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'));
}

void CheckHeader(const QByteArray& bytes, const QString& title, const QString& version,
                 const QString& buildDate)
{
    if (!OneLine(title) || !OneLine(version) || !OneLine(buildDate)) {
        return; // the bridge's own identity texts, never outside text: only no sanitizer finding
    }
    const QList<QByteArray> lines = Lines(bytes);
    const QByteArray rule(73, '-');
    const qsizetype expected = 11 + (buildDate.isEmpty() ? 0 : 1) + (version.isEmpty() ? 0 : 1);
    FUZZ_REQUIRE(lines.size() == expected);
    FUZZ_REQUIRE(lines[0].isEmpty() && lines[1] == rule && lines[5] == rule && lines[6].isEmpty());
    FUZZ_REQUIRE(lines[2] ==
                 (title.isEmpty() ? QStringLiteral("Log File") : title + QStringLiteral(" File")).toUtf8());
    qsizetype at = 7;
    if (!buildDate.isEmpty()) {
        FUZZ_REQUIRE(lines[at++] == (QStringLiteral("Built on       : ") + buildDate).toUtf8());
    }
    FUZZ_REQUIRE(lines[at++].startsWith("Generated on   : "));
    if (!version.isEmpty()) {
        FUZZ_REQUIRE(lines[at++] == (QStringLiteral("Version        : ") + version).toUtf8());
    }
    FUZZ_REQUIRE(lines[at++].startsWith("               : "));
    FUZZ_REQUIRE(lines[at++] == rule && lines[at].isEmpty());
}

void CheckFileLine(const QList<QByteArray>& lines, const LogManager& log, int level, const QString& method,
                   const QString& message)
{
    if (static_cast<unsigned>(level) > 9u) {
        FUZZ_REQUIRE(lines.isEmpty());
        return;
    }
    FUZZ_REQUIRE(lines.size() == 1);
    const QByteArray plain = (QStringLiteral("Rurizur:14:05:09: ") + log.levelName(level) + QLatin1Char(' ') +
                              LineRule::oneLine(method) + QStringLiteral(": ") + LineRule::oneLine(message))
                                 .toUtf8();
    if (level == LogManager::Proprietary) {
        FUZZ_REQUIRE(lines[0].startsWith("proprietary:"));
        const QByteArray encoded = lines[0].mid(12);
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        FUZZ_REQUIRE(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok);
        FUZZ_REQUIRE(*decoded == plain);
    } else {
        FUZZ_REQUIRE(lines[0] == plain);
    }
}

void CheckConsoleLine(const QByteArray& bytes, int level)
{
    if (static_cast<unsigned>(level) > 7u) {
        FUZZ_REQUIRE(bytes.isEmpty());
        return;
    }
    // One protocol line of exactly five fields.
    FUZZ_REQUIRE(bytes.endsWith('\n') && bytes.count('\n') == 1 && !bytes.contains('\r'));
    FUZZ_REQUIRE(bytes.count('\t') == 4 && bytes.startsWith("log\t"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    FuzzInput input(data, size);
    const int level = static_cast<int8_t>(input.Byte());
    const QString school = Text(input);
    const QString method = Text(input);
    const QString message = Text(input);
    const QString title = Text(input);
    const QString version = Text(input);
    const QString buildDate = Text(input);

    QBuffer console;
    console.open(QIODevice::WriteOnly);
    const QString base = BaseName(school);
    LogManager log(QStringLiteral("Rurizur"), base, folder.path(), &console, [] { return kNow; });
    // The dated file lies in the folder, its name within the file system's limit.
    const QFileInfo file(log.logFilePath());
    FUZZ_REQUIRE(file.absolutePath() == QFileInfo(folder.path()).absoluteFilePath());
    FUZZ_REQUIRE(file.fileName().toUtf8().size() <= 255);
    FUZZ_REQUIRE(log.logFile().isOpen());

    auto appended = [&, size = QFile(log.logFilePath()).size()]() mutable {
        QFile reader(log.logFilePath());
        FUZZ_REQUIRE(reader.open(QIODevice::ReadOnly));
        FUZZ_REQUIRE(reader.seek(size));
        const QByteArray bytes = reader.readAll();
        size += bytes.size();
        return bytes;
    };
    log.writeHeader(title, version, buildDate);
    CheckHeader(appended(), title, version, buildDate);

    console.buffer().clear();
    console.seek(0);
    log.log(level, message, method);
    CheckFileLine(Lines(appended()), log, level, method, message);
    CheckConsoleLine(console.data(), level);

    QFile::remove(log.logFilePath());
    return 0;
}
