#pragma once

#include "connection/services.h"
#include "locationcascade.h"
#include "profileform.h"
#include "profileloadchain.h"
#include "ui/widgetwindow.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <deque>
#include <memory>

class QLabel;

namespace Ui {
class NewMemberWizard;
}

namespace hq::connection {
class ClientSession;
}

namespace hq::protocol {
class WireMessage;
}

namespace hq::ui {
class Prompts;
}

namespace hq::spelling {
class Speller;
}

namespace hq::account {

// frmNewMember: terms of use, a user name the server confirms as free, the profile, and done.
class NewMemberWizard final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    NewMemberWizard(connection::ClientSession& session, ui::Prompts& prompts,
                    const connection::ProgramServices& services, QWidget* parent = nullptr);
    ~NewMemberWizard() override;

    void load();
    // 1 to 4.
    void selectStep(int step);
    int currentStep() const { return m_currentStep; }

Q_SIGNALS:
    // The wizard has closed by any way but the end of the program; the login window comes back empty.
    void closed();

protected:
    void closing() override;

private:
    // Builds the form's controls; the profile pieces are made from them.
    ProfileForm setUpForm(spelling::Speller* speller);
    void next();
    void previous();
    // From Next (which disables the name box and the buttons while the server answers) or from Enter.
    void checkUsername(bool fromNext);
    void usernameFree();
    void usernameTaken();
    void profileStored();

    void setButtonsEnabled(bool enabled);
    void setProfileInputsEnabled(bool enabled);

    std::unique_ptr<::Ui::NewMemberWizard> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    ProfileForm m_form;
    LocationCascade m_cascade;
    ProfileLoadChain m_chain;
    std::array<QWidget*, 4> m_stepPanels{};
    std::array<QLabel*, 4> m_stepLabels{};
    // Names asked about and not answered yet, oldest first: an answer is about the name it was asked for.
    std::deque<QString> m_namesAsked;
    // What Next asked and waits for, asked again on a new connection: the old one's answer never comes.
    QString m_unansweredBody;
    QString m_unansweredName;
    int m_currentStep = 0;
};

} // namespace hq::account
