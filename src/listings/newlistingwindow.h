#pragma once

#include "connection/services.h"
#include "drafts/draftkeeper.h"
#include "listings/core/listingdraft.h"
#include "listings/core/listingfields.h"
#include "ui/widgetwindow.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::ui {
class Prompts;
}

namespace hq::listings {

class ListingControls;
class MainWindow;
class NewListingExchange;

namespace Ui {
class NewListingWindow;
}

// frmNewListing: the five steps of posting a listing. The listing exists on the server from the
// end of step 1; leaving before step 5 deletes it again.
class NewListingWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    static constexpr int StepCount = 5;

    NewListingWindow(connection::ClientSession& session, ui::Prompts& prompts,
                     const connection::ProgramServices& services, MainWindow* mainWindow);
    ~NewListingWindow() override;

    void load();
    void selectStep(int step);
    // Before load(): the wizard opens filled from a listing (Duplicate) instead of offering a draft.
    void prefill(const ListingDraft& draft);

    int currentStep() const { return m_currentStep; }
    QString newListingId() const;
    // Tests shorten the photo connection's attempts.
    void setPhotoConnectAttempts(int attempts);

protected:
    void closing() override;

private:
    void registerHandlers();
    void next();
    void previous();

    void nextAtStep1();
    QCoro::Task<> nextAtStep2();
    void nextAtStep3();
    void nextAtStep4();

    void onSpecifics(const std::array<QString, SpecificCount>& names);

    // A field the wizard locks while the server works, or unlocks.
    void setUnlocked(QWidget* field, bool unlocked);
    void setDetailsUnlocked(bool unlocked);
    void setButtonsEnabled(bool enabled);
    void refuse(QWidget* focus = nullptr);

    // Drafts (newlistingdrafts.cpp).
    QCoro::Task<> setUpDrafts();
    QCoro::Task<> start();
    void applyPrefill();
    void placePrefillLists();
    void requestSubCategories();
    void forgetDraft();

    std::unique_ptr<Ui::NewListingWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    connection::ProgramServices m_services;
    QPointer<MainWindow> m_mainWindow;
    ListingControls* m_fields;
    std::array<QWidget*, StepCount> m_frames{};
    std::array<QLabel*, StepCount> m_stepLabels{};
    NewListingExchange* m_exchange;

    int m_currentStep = 0;
    // What the wizard is filled from; its lists are placed as their entries arrive.
    std::unique_ptr<ListingDraft> m_prefill;
    drafts::WindowDrafts m_drafts;
};

} // namespace hq::listings
