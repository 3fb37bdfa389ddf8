#pragma once

#include "connection/services.h"
#include "drafts/draftkeeper.h"
#include "listings/core/editlistingexchange.h"
#include "listings/core/listingdraft.h"

#include "listings/core/listingfields.h"
#include "ui/editwindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace hq::listings {

class ListingControls;
class MainWindow;

namespace Ui {
class EditListingWindow;
}

// frmEditListing: one of the member's listings, loaded in three chunks behind a panel, compared
// field by field with what was loaded, and saved whole.
class EditListingWindow final : public QWidget, public ui::EditWindow
{
    Q_OBJECT

public:
    EditListingWindow(connection::ClientSession& session, ui::Prompts& prompts,
                      const connection::ProgramServices& services, MainWindow* mainWindow, QString listingId);
    ~EditListingWindow() override;

    void load();
    // SaveRequired: whether any input differs from the listing as last loaded; Save follows it.
    void saveRequired();

    QString editListingId() const { return m_exchange->listingId(); }
    const ListingRecord& savedListing() const { return m_exchange->savedListing(); }
    bool unsavedChanges() const { return m_unsavedChanges; }

protected:
    bool hasUnsavedChanges() const override { return m_unsavedChanges; }
    void dropUnsavedChanges() override { forgetDraft(); }
    void closed() override;

private:
    void registerHandlers();
    void showPanel(const QString& text);
    void hidePanel();

    void onListingChunk1(const QString& category);
    void onListingChunk2(const QString& subCategory);
    void onListingChunk3();
    void requestSubCategories();
    void requestSpecifics();
    void onListingUpdated();
    void save();
    // The first input that keeps the listing from being stored, or null.
    QWidget* missingInput() const;
    void openPhotos();

    // Drafts (editlistingdrafts.cpp). The loading chain shows a resumed draft's values over the
    // listing as loaded.
    QCoro::Task<> setUpDrafts();
    QCoro::Task<> startLoading();
    const ListingRecord& shownListing() const;
    // The rest of a resumed draft's fields, over the loaded ones.
    void applyResumedDraft();
    void forgetDraft();

    std::unique_ptr<Ui::EditListingWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    connection::ProgramServices m_services;
    QPointer<MainWindow> m_mainWindow;
    ListingControls* m_fields;

    EditListingExchange* m_exchange;
    bool m_unsavedChanges = false;
    std::unique_ptr<ListingDraft> m_resume;
    drafts::WindowDrafts m_drafts;
};

} // namespace hq::listings
