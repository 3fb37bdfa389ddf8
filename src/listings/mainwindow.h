#pragma once

#include "ui/widgetwindow.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QTimer;
class QToolButton;
class QTreeWidgetItem;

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

namespace hq::account {
class EditProfileWindow;
}

namespace hq::listings {

namespace Ui {
class MainWindow;
}

// frmMain: the member's own listings, and the way to everything else once logged in.
class MainWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    MainWindow(connection::ClientSession& session, ui::Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    void load();
    void setGreeting(const QString& welcome, const QString& location);
    // "Active" or "Inactive"; any other text does nothing.
    void formState(const QString& state);
    void refreshMyListings();
    QString selectedListingId() const { return m_selectedListingId; }
    QString searchText() const;
    QWidget* searchInput() const;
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
    // The main window answers it by opening the edit profile window.
    void editProfileRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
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
    QTreeWidgetItem* selectedRow() const;
    // Selecting from code raises the list's Click handling, as the user's click does.
    void selectRow(QTreeWidgetItem* row);
    void onListClick();
    void setRowButtonsEnabled(bool enabled);
    void emptyList();

    void add();
    void edit();
    void editProfile();
    void viewOrPrint(bool printable);
    void deleteListing();

    void refreshPictures();

    // Duplicate (mainwindowduplicate.cpp): the button follows Edit's enabled state.
    void setUpDuplicate();
    void openDuplicate(const QString& listingId);

    std::unique_ptr<Ui::MainWindow> m_ui;
    connection::ClientSession& m_session;
    QPointer<connection::ClientSession> m_sessionAlive;
    ui::Prompts& m_prompts;
    QTimer* m_refreshTimer;
    QPointer<account::EditProfileWindow> m_editProfile;

    QString m_selectedListingId;
    QString m_hoverTarget = QStringLiteral("None");
    QString m_focusTarget;

    // Index 0 the normal look, 1 the highlighted look.
    std::array<QIcon, 2> m_editProfileLooks;
    std::array<QIcon, 2> m_logoutLooks;
    std::array<int, 2> m_shownLooks{-1, -1};
    bool m_registered = false;
    bool m_waitingForList = false; // Inactive until a list arrives
};

} // namespace hq::listings
