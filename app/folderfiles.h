#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small files the bridge leaves for the host (status line, finished marker). Each routine works on
// a file in a folder, or in the default log folder when the folder is empty, and first creates the
// folder with all missing parents. A '\' in a folder is read as '/'.
namespace FolderFiles {

// The user's documents folder.
QString documentsFolder();
// Documents folder + "/Halcyra Software/Logs".
QString defaultLogFolder();
// The folder as used on disk: '\' becomes '/', empty becomes the default log folder.
QString resolveFolder(const QString& folder);

bool deleteFileInFolder(const QString& folder, const QString& fileName);
// Replaces the file with one holding the text and "\r\n" (8-bit, Windows-1252); false when it cannot be
// written. The new file is written under a temporary name and renamed over the old one, so the host
// never reads half a file and a symbolic link in its place is replaced, not written through.
bool writeFileInFolder(const QString& folder, const QString& fileName, const QString& text);
// The same for one TAB-separated line; a field's TAB, CR or LF becomes a space.
bool writeLineInFolder(const QString& folder, const QString& fileName, const QStringList& fields);
// Whether the file is a regular file that can be read and contains "Succeeded" in any letter case.
bool fileSaysSucceeded(const QString& folder, const QString& fileName);

// A configuration file's bytes. Only a regular file of at most maxBytes is read: a pipe or device in
// its place would block or never end, and a huge file is no configuration. False with the reason.
bool readConfigFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString& problem);

} // namespace FolderFiles
