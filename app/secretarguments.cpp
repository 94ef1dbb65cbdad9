#include "app/secretarguments.h"

QStringList maskSecretArguments(const QStringList& arguments, const QStringList& secretOptions)
{
    QStringList shown;
    bool valueFollows = false;
    for (const QString& argument : arguments) {
        if (valueFollows) {
            // "--pwd secret": the next argument may be the secret, whatever it starts with ("--pwd
            // --secret" too); keep its place, not its text.
            shown.append(QString(""));
            valueFollows = false;
            continue;
        }
        const qsizetype equal = argument.indexOf(QLatin1Char('='));
        const QString name = equal < 0 ? argument : argument.left(equal);
        if (secretOptions.contains(name)) {
            // "--pwd= secret" leaves the secret to the next argument as well.
            valueFollows = equal < 0 || equal == argument.size() - 1;
            shown.append(equal < 0 ? argument : argument.left(equal + 1));
            continue;
        }
        shown.append(argument);
    }
    return shown;
}
