/*
 * Returns the given font with a family fallback list that ends in the generic sans-serif.
 */
#include "fonts.h"

#include <QStringList>

namespace hq::ui {

QFont comicFont(QFont font)
{
    font.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief"),
                      QStringLiteral("sans-serif")});
    return font;
}

} // namespace hq::ui
