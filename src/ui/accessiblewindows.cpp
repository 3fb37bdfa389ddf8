#include "accessiblewindows.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace hq::ui {

namespace {

// The first class above our own that Qt itself knows.
const QMetaObject* nearestQtClass(const QMetaObject* meta)
{
    while (meta && qstrncmp(meta->className(), "hq::", 4) == 0) {
        meta = meta->superClass();
    }
    return meta;
}

QAccessibleInterface* windowInterface(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Only at the most derived class, so that Qt's own interfaces for dialogs and the like win.
    if (!widget->isWindow() || className != QLatin1String(widget->metaObject()->className()) ||
        nearestQtClass(widget->metaObject()) != &QWidget::staticMetaObject) {
        return nullptr;
    }
    const auto role = widget->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    // QAccessibleWidget names a window by its title already; only the role was missing.
    return new QAccessibleWidget(widget, role);
}

} // namespace

void makeWindowsAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(&windowInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace hq::ui
