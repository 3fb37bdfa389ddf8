/*
 * Chooses the logo resource by the default locale's language: the French file for French, the
 * other otherwise.
 */
#include "logo.h"

#include <QLocale>

namespace hq::account {

QString logoPath()
{
    return QLocale().language() == QLocale::French ? QStringLiteral(":/account/logo-fr.svg")
                                                   : QStringLiteral(":/account/logo.svg");
}

} // namespace hq::account
