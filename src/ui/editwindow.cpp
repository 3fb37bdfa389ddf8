#include "editwindow.h"

#include "prompts.h"

#include <QCoreApplication>

namespace hq::ui {

EditWindow::EditWindow(QWidget* widget, connection::ClientSession& session, connection::WindowId id, Prompts& prompts)
    : WidgetWindow(widget, session, id)
    , m_prompts(prompts)
{}

QCoro::Task<bool> EditWindow::mayClose()
{
    // Not one expression with the wait: the compiler would wait whatever the left side says.
    if (!hasUnsavedChanges()) {
        co_return true;
    }
    co_return co_await m_prompts.ask(
        windowWidget(),
        QCoreApplication::translate("hq::ui::EditWindow", "Are you sure you want to continue without saving?"));
}

void EditWindow::closeRefused()
{
    bringToFront();
}

void EditWindow::closing()
{
    if (hasUnsavedChanges()) {
        dropUnsavedChanges();
    }
    closed();
}

} // namespace hq::ui
