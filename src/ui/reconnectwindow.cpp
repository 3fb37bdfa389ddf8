#include "reconnectwindow.h"

#include "accessiblewindows.h"
#include "connection/session.h"
#include "ui_reconnectwindow.h"
#include "widgetwindow.h"

#include <QApplication>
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
    markAsProgramWindow(this);
    m_ui->setupUi(this);
    setFixedSize(sizeHint());
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, [this] { m_session.endProgram(); });
}

ReconnectWindow::~ReconnectWindow() = default;

void ReconnectWindow::showInFrontOf(QWidget* front)
{
    // Not a child of the window in front: that window is disabled while this one is up, and a
    // child would be disabled with it. Standing in front is the window manager's job instead.
    m_front = front && front->isVisible() ? front->window() : nullptr;
    if (m_front) {
        QRect area = m_front->frameGeometry();
        if (const QWidget* box = QApplication::activeModalWidget(); box && box->isVisible()) {
            // Below the open box, so that both can be read.
            area = QRect(box->frameGeometry().left(), box->frameGeometry().bottom(), box->frameGeometry().width(),
                         2 * height());
        }
        move(area.center() - rect().center());
    }
    winId();
    standInFront();
    show();
    raise();
    activateWindow();
}

void ReconnectWindow::standInFront()
{
    if (m_finished) {
        return;
    }
    // A modal box blocks every window but those in front of it: an open box, not the window behind
    // it, is what this window stands in front of, so that Cancel always works.
    QWidget* box = QApplication::activeModalWidget();
    if (box == this || (box && !box->isVisible())) {
        box = nullptr;
    }
    QWidget* target = box ? box : m_front.data();
    windowHandle()->setTransientParent(target ? target->windowHandle() : nullptr);
    disconnect(m_boxClosed);
    if (box && box->windowHandle()) {
        // Back in front of the window behind once the box is answered.
        m_boxClosed = connect(box->windowHandle(), &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible) {
                QMetaObject::invokeMethod(this, &ReconnectWindow::standInFront, Qt::QueuedConnection);
            }
        });
    }
}

bool ReconnectWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked) {
        // A box opened while reconnecting.
        QMetaObject::invokeMethod(this, &ReconnectWindow::standInFront, Qt::QueuedConnection);
    }
    return QWidget::event(event);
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
