#include "pde/tests/memorywriter.h"

#include <QFile>

std::string ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return "<missing " + path.toStdString() + ">";
    }
    return file.readAll().toStdString();
}

void UseCLocale()
{
    std::setlocale(LC_ALL, "C");
    XDateLocale::Load();
}
