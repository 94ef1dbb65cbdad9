#include "app/folderfiles.h"

#include "foundation/cp1252.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <string>

namespace FolderFiles {

namespace {

QString preparedPath(const QString& folder, const QString& fileName)
{
    const QString resolved = resolveFolder(folder);
    QDir().mkpath(resolved);
    return QDir(resolved).filePath(fileName);
}

} // namespace

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString defaultLogFolder()
{
    return documentsFolder() + QLatin1String("/Halcyra Software/Logs");
}

QString resolveFolder(const QString& folder)
{
    if (folder.isEmpty())
        return defaultLogFolder();
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool deleteFileInFolder(const QString& folder, const QString& fileName)
{
    return QFile::remove(preparedPath(folder, fileName));
}

bool writeFileInFolder(const QString& folder, const QString& fileName, const QString& text)
{
    QFile file(preparedPath(folder, fileName));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const std::string bytes = cp1252::FromQString(text) + "\r\n";
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return true;
}

bool fileSaysSucceeded(const QString& folder, const QString& fileName)
{
    QFile file(preparedPath(folder, fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLatin1(file.readAll()).contains(QLatin1String("Succeeded"), Qt::CaseInsensitive);
}

} // namespace FolderFiles
