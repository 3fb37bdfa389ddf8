#pragma once

#include "account/core/editprofileexchange.h"
#include "connection/services.h"
#include "drafts/draftkeeper.h"

#include "locationcascade.h"
#include "profileform.h"
#include "profileloadchain.h"
#include "ui/editwindow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace hq::account {

namespace Ui {
class EditProfileWindow;
}

// frmEditProfile: the logged-in member's stored profile, loaded from the server, edited and saved.
class EditProfileWindow final : public QWidget, public ui::EditWindow
{
    Q_OBJECT

public:
    // owner is the main window, which stays disabled behind it.
    EditProfileWindow(connection::ClientSession& session, ui::Prompts& prompts,
                      const connection::ProgramServices& services, QWidget* owner);
    ~EditProfileWindow() override;

    // Registers the window, brings it to the front and asks for the stored profile.
    void load();

    bool hasUnsavedChanges() const override { return m_unsavedChanges; }

Q_SIGNALS:
    // The main window's greeting and location line, from the profile as last loaded.
    void greetingChanged(const QString& welcome, const QString& location);

protected:
    void dropUnsavedChanges() override { forgetDraft(); }
    void closed() override;

private:
    QCoro::Task<> startLoading();
    void showPanel(const QString& caption, int progress);
    void chunkLoaded(int chunk, const MemberProfile& stored);
    void completeLoad();
    void saveRequired();
    void save();

    // Drafts (editprofiledrafts.cpp): edits not yet stored, never the password.
    QCoro::Task<> setUpDrafts();
    // Puts a resumed draft over the profile as loaded; its lists follow as their entries arrive.
    void resumeDraft();
    void placeResumedLists();
    void forgetDraft();

    std::unique_ptr<Ui::EditProfileWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    connection::ProgramServices m_services;
    ProfileForm m_form;
    std::unique_ptr<LocationCascade> m_cascade;
    EditProfileExchange* m_exchange;
    bool m_unsavedChanges = false;
    std::unique_ptr<MemberProfile> m_resume;
    bool m_placingLists = false;
    drafts::WindowDrafts m_drafts;
};

} // namespace hq::account
