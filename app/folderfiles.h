#pragma once

#include <QString>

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
// Replaces the file's contents with the text and "\r\n" (8-bit, Windows-1252); false when the file
// cannot be opened.
bool writeFileInFolder(const QString& folder, const QString& fileName, const QString& text);
// Whether the file can be read and contains "Succeeded" in any letter case.
bool fileSaysSucceeded(const QString& folder, const QString& fileName);

} // namespace FolderFiles
