// The new listing wizard's draft: what the member typed, kept until the listing is stored, and the
// filling of the wizard from a draft or from a listing to duplicate.
#include "connection/session.h"
#include "drafts/core/draftcontent.h"
#include "drafts/draftkeeper.h"
#include "listingcontrols.h"
#include "listings/core/listingdraft.h"
#include "newlistingwindow.h"
#include "photos/photoslotswidget.h"
#include "ui/controls.h"
#include "ui/countedlist.h"
#include "ui_newlistingwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace hq::listings {

namespace {

QString offer()
{
    return QCoreApplication::translate("hq::listings::NewListingWindow",
                                       "A new listing you started on %1 was never posted.");
}

bool isChosen(const QString& entry)
{
    return !entry.isEmpty() && entry != ui::SelectEntry;
}

bool holdsNothing(const ListingDraft& draft)
{
    const ListingRecord& l = draft.listing;
    if (isChosen(l.category) || isChosen(l.subCategory) || l.displayName || l.allowEmail || l.displayPhone) {
        return false;
    }
    for (const QString* text : {&l.title, &l.description, &l.price, &l.each, &l.memo}) {
        if (!text->isEmpty()) {
            return false;
        }
    }
    const auto empty = [](const QString& text) { return text.isEmpty(); };
    return std::all_of(l.specifics.begin(), l.specifics.end(), empty) &&
           std::all_of(draft.photos.begin(), draft.photos.end(), empty);
}

} // namespace

void NewListingWindow::prefill(const ListingDraft& draft)
{
    m_prefill = std::make_unique<ListingDraft>(draft);
}

QCoro::Task<> NewListingWindow::setUpDrafts()
{
    using Snapshot = drafts::DraftWriter::Snapshot;
    const auto take = [this] {
        ListingDraft draft;
        draft.listing = m_fields->read();
        draft.option = m_fields->selectedMethod();
        for (int slot = 1; slot <= photos::PhotoSlotCount; ++slot) {
            draft.photos.append(m_ui->fraPhotos->photoPath(slot));
            draft.photoTurns.append(m_ui->fraPhotos->photoTurns(slot));
        }
        // Lists still waiting for their entries keep the choice they are to show.
        if (m_prefill) {
            draft.listing.category = m_prefill->listing.category;
            draft.listing.subCategory = m_prefill->listing.subCategory;
        }
        if (holdsNothing(draft)) {
            return Snapshot{Snapshot::Kind::Remove, {}};
        }
        return Snapshot{Snapshot::Kind::Write, listingToJson(draft)};
    };
    if (!m_drafts.attach(this, m_session, m_services.drafts, QStringLiteral("NewListing"), QString(), take, this)) {
        co_return;
    }
    // A turn changes no text that the keeper watches.
    connect(m_ui->fraPhotos, &photos::PhotoSlotsWidget::photosChanged, m_drafts.keeper(),
            &drafts::DraftKeeper::changed);
    // A listing to duplicate is what the member asked for; a kept draft waits for the next opening.
    if (m_prefill) {
        co_return;
    }
    const QPointer<NewListingWindow> self(this);
    const std::optional<QJsonObject> fields = co_await m_drafts.offer(m_prompts, offer());
    if (self && fields) {
        m_prefill = std::make_unique<ListingDraft>(listingFromJson(*fields));
    }
}

void NewListingWindow::applyPrefill()
{
    if (!m_prefill) {
        return;
    }
    m_fields->place(m_prefill->listing, m_prefill->option);
    // A photo that has gone since is left for the member to choose again.
    for (int slot = 1; slot <= photos::PhotoSlotCount && slot <= m_prefill->photos.size(); ++slot) {
        const QString& path = m_prefill->photos.at(slot - 1);
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            m_ui->fraPhotos->choosePhoto(slot, path, m_prefill->photoTurns.value(slot - 1));
        }
    }
}

void NewListingWindow::placePrefillLists()
{
    if (!m_prefill || m_currentStep != 1) {
        return;
    }
    const ListingRecord& l = m_prefill->listing;
    const QString subCategory = isChosen(l.subCategory) ? l.subCategory : ui::SelectEntry;
    QComboBox* subList = m_fields->subCategory;
    // The service's lists decide: a category it no longer has, or a sub-category missing from the
    // category's own list (one with entries; "<Select>" has none), is left for the member to choose.
    const bool categoryGone = !isChosen(l.category) || m_fields->category->findText(l.category) < 0;
    const bool subGone =
        m_fields->category->currentText() == l.category && subList->count() > 1 && subList->findText(subCategory) < 0;
    if (categoryGone || subGone || drafts::placeChoices({{m_fields->category, l.category}, {subList, subCategory}})) {
        m_prefill.reset();
        m_drafts.changed();
    }
}

void NewListingWindow::forgetDraft()
{
    m_drafts.discard();
}

} // namespace hq::listings
