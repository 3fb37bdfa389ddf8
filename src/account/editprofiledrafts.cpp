// The edit profile window's draft: profile edits not yet stored, without the password.
#include "connection/session.h"
#include "drafts/core/draftcontent.h"
#include "drafts/draftkeeper.h"
#include "editprofilewindow.h"
#include "ui_editprofilewindow.h"

namespace hq::account {

namespace {

const QString Offer = QStringLiteral("Changes you made to your profile on %1 were never saved.");

// The profile as a draft compares it: everything but the password.
MemberProfile withoutPassword(MemberProfile profile)
{
    profile.password.clear();
    profile.username.clear();
    return profile;
}

} // namespace

QCoro::Task<> EditProfileWindow::setUpDrafts()
{
    using Snapshot = drafts::DraftWriter::Snapshot;
    m_drafts = drafts::DraftKeeper::attach(this, m_session, m_services.drafts, QStringLiteral("EditProfile"), QString(),
                                           [this] {
                                               if (!m_ui->fraLoading->isHidden()) {
                                                   return Snapshot{Snapshot::Kind::Skip, {}};
                                               }
                                               MemberProfile entered = withoutPassword(enteredProfile(m_form));
                                               // Lists still waiting for their entries keep the choice they are to
                                               // show.
                                               if (m_resume) {
                                                   entered.country = m_resume->country;
                                                   entered.provState = m_resume->provState;
                                                   entered.cityTown = m_resume->cityTown;
                                               }
                                               if (entered == withoutPassword(m_session.currentMember())) {
                                                   return Snapshot{Snapshot::Kind::Remove, {}};
                                               }
                                               return Snapshot{Snapshot::Kind::Write, drafts::profileToJson(entered)};
                                           });
    if (!m_drafts) {
        co_return;
    }
    m_drafts->watch(m_ui->fraInputs);
    m_cascade->setAfterFill([this] { placeResumedLists(); });
    const QPointer<EditProfileWindow> self(this);
    const std::optional<drafts::Draft> draft = co_await m_drafts->offer(m_prompts, Offer);
    if (self && draft) {
        m_resume = std::make_unique<MemberProfile>(drafts::profileFromJson(draft->fields));
    }
}

void EditProfileWindow::resumeDraft()
{
    if (!m_resume) {
        return;
    }
    m_ui->txtFirstName->setText(m_resume->firstName);
    m_ui->txtLastName->setText(m_resume->lastName);
    m_ui->txtLocatedIn->setText(m_resume->locatedIn);
    m_ui->txtEmail->setText(m_resume->email);
    m_ui->txtPhone->setText(m_resume->phone);
    placeResumedLists();
}

void EditProfileWindow::placeResumedLists()
{
    // Only once the load is complete: until then the chain places the stored values.
    if (!m_resume || !m_ui->fraLoading->isHidden() || m_placingLists) {
        return;
    }
    m_placingLists = true;
    const bool placed = drafts::placeChoices({{m_ui->cboCountry, m_resume->country},
                                              {m_ui->cboProvState, m_resume->provState},
                                              {m_ui->cboCityTown, m_resume->cityTown}});
    m_placingLists = false;
    if (placed) {
        m_resume.reset();
        saveRequired();
    }
}

void EditProfileWindow::forgetDraft()
{
    m_resume.reset();
    if (m_drafts) {
        m_drafts->discard();
    }
}

} // namespace hq::account
