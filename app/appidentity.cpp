#include "app/appidentity.h"

namespace AppIdentity {

QString buildDate()
{
    // The compiler's own date and time of this translation unit, in the form the host has always seen.
    return QStringLiteral(__DATE__) + QLatin1Char(' ') + QStringLiteral(__TIME__);
}

} // namespace AppIdentity
