#pragma once

#include "connection/connectionkeeper.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class ReconnectWindow;
}

namespace hq::ui {

// frmReconnect: the progress of a reconnection. Its only way out is Cancel, which ends the program.
class ReconnectWindow final : public QWidget, public connection::ReconnectProgress
{
    Q_OBJECT

public:
    explicit ReconnectWindow(connection::ClientSession& session);
    ~ReconnectWindow() override;

    // Shows the window (not modal) in front of front, or on its own when front is null.
    void showInFrontOf(QWidget* front);

    void setProgress(int value) override;
    // Closes the window for good; it deletes itself.
    void finish() override;
    QObject* lifetime() override { return this; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void standInFront();

    std::unique_ptr<Ui::ReconnectWindow> m_ui;
    connection::ClientSession& m_session;
    QPointer<QWidget> m_front;
    QMetaObject::Connection m_boxClosed;
    bool m_finished = false;
};

} // namespace hq::ui
