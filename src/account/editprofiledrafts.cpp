// The edit profile window's draft: profile edits not yet stored, without the password.
#include "connection/session.h"
#include "drafts/core/draftcontent.h"
#include "drafts/draftkeeper.h"
#include "editprofilewindow.h"
#include "ui_editprofilewindow.h"

namespace hq::account {

namespace {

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
    const auto take = [this] {
        if (!m_ui->fraLoading->isHidden()) {
            return Snapshot{Snapshot::Kind::Skip, {}};
        }
        MemberProfile entered = withoutPassword(enteredProfile(m_form));
        // Lists still waiting for their entries keep the choice they are to show.
        if (m_resume) {
            entered.country = m_resume->country;
            entered.provState = m_resume->provState;
            entered.cityTown = m_resume->cityTown;
        }
        if (entered == withoutPassword(m_session.currentMember())) {
            return Snapshot{Snapshot::Kind::Remove, {}};
        }
        return Snapshot{Snapshot::Kind::Write, drafts::profileToJson(entered)};
    };
    if (!m_drafts.attach(this, m_session, m_services.drafts, QStringLiteral("EditProfile"), QString(), take,
                         m_ui->fraInputs)) {
        co_return;
    }
    m_cascade->setAfterFill([this] { placeResumedLists(); });
    const QPointer<EditProfileWindow> self(this);
    const std::optional<QJsonObject> fields =
        co_await m_drafts.offer(m_prompts, tr("Changes you made to your profile on %1 were never saved."));
    if (self && fields) {
        m_resume = std::make_unique<MemberProfile>(drafts::profileFromJson(*fields));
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
    m_drafts.discard();
}

} // namespace hq::account
