#pragma once

#include <QStringList>

// The command line as it may be shown in logs and status files: the value of a secret option is left
// out in every spelling ("--pwd=x", "--pwd x", "--pwd --x", "--pwd= x"); the shown list keeps one entry
// per argument. secretOptions holds the options with their dashes ("--pwd").
QStringList maskSecretArguments(const QStringList& arguments, const QStringList& secretOptions);
