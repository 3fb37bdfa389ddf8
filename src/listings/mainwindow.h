#pragma once

#include "connection/services.h"

#include "ui/widgetwindow.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QToolButton;

namespace hq::connection {
class ClientSession;
} // namespace hq::connection

namespace hq::protocol {
struct ListRefresh;
struct PutListItem;
struct ListRefreshDone;
} // namespace hq::protocol

namespace hq::ui {
class Prompts;
}

namespace hq::listings {

class MyListingsModel;

namespace Ui {
class MainWindow;
}

// The two looks of the window: inactive while it waits for the list.
enum class MainWindowState
{
    Active,
    Inactive,
};

// The picture buttons of the title area, as the mouse or the focus is on one of them.
enum class PictureButton
{
    None,
    EditProfile,
    Logout,
};

// frmMain: the member's own listings, and the way to everything else once logged in.
class MainWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    MainWindow(connection::ClientSession& session, ui::Prompts& prompts, const connection::ProgramServices& services,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    void load();
    void setGreeting(const QString& welcome, const QString& location);
    void formState(MainWindowState state);
    void refreshMyListings();
    QString selectedListingId() const { return m_selectedListingId; }
    QString searchText() const;
    // From now on Add opens the new listing wizard and Edit the edit listing window.
    void openListingWindows();

Q_SIGNALS:
    // The member confirmed the logout; the member's data is already gone.
    void loggedOut();
    // The windows these open arrive later; until then nothing listens.
    void addRequested();
    void editRequested(const QString& listingId);
    // Duplicate: the new listing wizard, filled from this listing.
    void duplicateRequested(const QString& listingId);
    // The Edit Profile picture; the program opens the edit profile window in front of this one.
    void editProfileRequested();
    // Import…: the program opens the import window in front of this one.
    void importRequested();

protected:
    QCoro::Task<bool> mayClose() override;
    void closing() override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerHandlers();
    void setUpPictureButtons();
    void trackMouse(QWidget* widget);

    void onListRefresh(const protocol::ListRefresh& message);
    void onPutListItem(const protocol::PutListItem& message);
    void onListRefreshDone(const protocol::ListRefreshDone& message);

    int rowCount() const;
    // The row the member sees selected, or -1.
    int visiblySelectedRow() const;
    // That row, or else the current one, or -1.
    int selectedRow() const;
    // Selecting from code raises the list's Click handling, as the user's click does.
    void selectRow(int row);
    void onListClick();
    void setRowButtonsEnabled(bool enabled);
    void emptyList();

    void add();
    void edit();
    QCoro::Task<> viewOrPrint(bool printable);
    QCoro::Task<> deleteListing();

    // The looks follow the mouse and the focus as they move, so a focused button stays lit.
    void setHoverTarget(PictureButton target);
    void setFocusTarget(PictureButton target);
    void showPictures();

    // Import… and Export… (mainwindowexport.cpp): Import follows Add's states, Export the row buttons'.
    void setUpImportExport();
    QCoro::Task<> exportListings();

    // Duplicate (mainwindowduplicate.cpp): the button follows Edit's enabled state.
    void setUpDuplicate();
    void openDuplicate(const QString& listingId);

    std::unique_ptr<Ui::MainWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    connection::ProgramServices m_services;
    MyListingsModel* m_listings;

    QString m_selectedListingId;
    PictureButton m_hoverTarget = PictureButton::None;
    PictureButton m_focusTarget = PictureButton::None;

    // Index 0 the normal look, 1 the highlighted look.
    std::array<QIcon, 2> m_editProfileLooks;
    std::array<QIcon, 2> m_logoutLooks;
    std::array<int, 2> m_shownLooks{-1, -1};
    bool m_waitingForList = false; // Inactive until a list arrives
};

} // namespace hq::listings
