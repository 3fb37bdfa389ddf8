#pragma once

#include "ui/widgetwindow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace hq::connection {
class ClientSession;
}

namespace hq::ui {
class Prompts;
}

namespace hq::photos {

class PhotoSlotsWidget;
class PhotoUploadSequence;

namespace Ui {
class ChangePhotosWindow;
}

// frmChangePhotos: replaces the photos of the listing open in the edit listing window. However it
// closes, it asks the service to publish the listing and gives the edit listing window back.
class ChangePhotosWindow final : public QWidget, public ui::WidgetWindow
{
    Q_OBJECT

public:
    // Opened by the edit listing window, which owns it and the listing id.
    ChangePhotosWindow(connection::ClientSession& session, ui::Prompts& prompts, QWidget* editListingWindow,
                       QString editListingId);
    ~ChangePhotosWindow() override;

    // Registers the window as "ChangePhotos" and brings it to the front.
    void load();

    PhotoSlotsWidget* photoSlots() const;
    // Tests shorten the photo connection's attempts.
    void setPhotoConnectAttempts(int attempts) { m_photoConnectAttempts = attempts; }

protected:
    void closing() override;

private:
    void upload();
    void setButtonsEnabled(bool enabled);
    void publish();

    std::unique_ptr<Ui::ChangePhotosWindow> m_ui;
    connection::ClientSession& m_session;
    ui::Prompts& m_prompts;
    QString m_editListingId;
    QPointer<PhotoUploadSequence> m_upload;
    int m_photoConnectAttempts = 0;
};

} // namespace hq::photos
