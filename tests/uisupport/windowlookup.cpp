/*
 * Finds visible top-level windows by object name and picks drop-down entries by their text.
 */
#include "windowlookup.h"

#include <QApplication>
#include <QComboBox>

namespace hq::testsupport {

QWidget* topLevel(const QString& name)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w->objectName() == name && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}

bool choose(QComboBox* list, const QString& entry)
{
    // findText's default flags match the whole text exactly and case-sensitively.
    const int index = list->findText(entry);
    if (index < 0) {
        return false;
    }
    list->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which only a user's pick raises, so it is
    // emitted here.
    Q_EMIT list->activated(index);
    return true;
}

} // namespace hq::testsupport
