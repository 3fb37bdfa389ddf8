// The edit listing window's draft: changes not yet stored, kept per listing, and offered again over
// the listing as loaded when the member next edits it.
#include "connection/session.h"
#include "drafts/draftkeeper.h"
#include "editlistingwindow.h"
#include "listingcontrols.h"
#include "listings/core/listingdraft.h"
#include "ui/controls.h"
#include "ui_editlistingwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace hq::listings {

namespace {

QString offer()
{
    return QCoreApplication::translate("hq::listings::EditListingWindow",
                                       "Changes you made to this listing on %1 were never saved.");
}

} // namespace

QCoro::Task<> EditListingWindow::setUpDrafts()
{
    using Snapshot = drafts::DraftWriter::Snapshot;
    const auto take = [this] {
        // While the panel is up the fields are the service's, being loaded or stored.
        if (!m_ui->fraLoading->isHidden()) {
            return Snapshot{Snapshot::Kind::Skip, {}};
        }
        ListingDraft draft;
        draft.listing = m_fields->read();
        draft.option = m_fields->selectedMethod();
        if (!differsFromSaved(savedListing(), draft.listing, draft.option)) {
            return Snapshot{Snapshot::Kind::Remove, {}};
        }
        return Snapshot{Snapshot::Kind::Write, listingToJson(draft)};
    };
    if (!m_drafts.attach(this, m_session, m_services.drafts, QStringLiteral("EditListing"), editListingId(), take,
                         m_ui->fraEdit)) {
        co_return;
    }
    const QPointer<EditListingWindow> self(this);
    const std::optional<QJsonObject> fields = co_await m_drafts.offer(m_prompts, offer());
    if (self && fields) {
        m_resume = std::make_unique<ListingDraft>(listingFromJson(*fields));
    }
}

const ListingRecord& EditListingWindow::shownListing() const
{
    return m_resume ? m_resume->listing : savedListing();
}

void EditListingWindow::applyResumedDraft()
{
    if (!m_resume) {
        return;
    }
    m_fields->place(m_resume->listing, m_resume->option);
}

void EditListingWindow::forgetDraft()
{
    m_drafts.discard();
}

} // namespace hq::listings
