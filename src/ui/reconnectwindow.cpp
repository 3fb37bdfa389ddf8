#include "reconnectwindow.h"

#include "accessiblewindows.h"
#include "connection/session.h"
#include "ui_reconnectwindow.h"

#include <QCloseEvent>
#include <QWindow>

namespace hq::ui {

ReconnectWindow::ReconnectWindow(connection::ClientSession& session)
    // A tool window stays out of the task bar; without a close box only Cancel leaves it.
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ui(std::make_unique<Ui::ReconnectWindow>())
    , m_session(session)
{
    makeWindowsAccessible();
    m_ui->setupUi(this);
    setFixedSize(sizeHint());
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] { m_session.endProgram(); });
}

ReconnectWindow::~ReconnectWindow() = default;

void ReconnectWindow::showInFrontOf(QWidget* front)
{
    // Not a child of the window in front: that window is disabled while this one is up, and a
    // child would be disabled with it. Standing in front is the window manager's job instead.
    if (front && front->isVisible()) {
        move(front->frameGeometry().center() - rect().center());
        winId();
        if (QWindow* frontWindow = front->window()->windowHandle()) {
            windowHandle()->setTransientParent(frontWindow);
        }
    }
    show();
    raise();
    activateWindow();
}

void ReconnectWindow::setProgress(int value)
{
    m_ui->ProgressBar->setValue(value);
}

void ReconnectWindow::finish()
{
    m_finished = true;
    close();
    deleteLater();
}

void ReconnectWindow::closeEvent(QCloseEvent* event)
{
    if (m_finished) {
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace hq::ui
