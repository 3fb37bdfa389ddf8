#pragma once

#include "ui/widgetwindow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class EverifyWindow;
}

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {
class Prompts;
}

namespace hq::account {

// frmEverify: asks a new member for the code mailed to them, in front of the login window.
class EverifyWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    // owner is the login window, which the window stands in front of and returns to.
    EverifyWindow(connection::ClientSession& session, ui::Prompts& prompts, QWidget* owner);
    ~EverifyWindow() override;

    void load();

Q_SIGNALS:
    // The window has closed by any way but the end of the program; the login window comes back empty.
    void closed();

protected:
    void closing() override;

private:
    void verify();
    QCoro::Task<> sendEmailAgain();
    void verificationBad();

    std::unique_ptr<::Ui::EverifyWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
};

} // namespace hq::account
