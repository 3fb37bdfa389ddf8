/*
 * Replaces the photos of a listing that another window has open for editing. Upload locks the
 * window and runs one PhotoUploadSequence over the photo slots. The sequence's finished signal
 * closes the window, and its failed signal unlocks it. Closing stops any running upload, closes
 * the unused photo connection and sends PublishListing for the listing.
 */
#include "changephotoswindow.h"

#include "connection/session.h"
#include "photos/core/photoupload.h"
#include "photos/photoslotswidget.h"
#include "ui_changephotoswindow.h"

#include <QTcpSocket>

namespace hq::photos {

ChangePhotosWindow::ChangePhotosWindow(connection::ClientSession& session, ui::Prompts& prompts,
                                       QWidget* editListingWindow, QString editListingId)
    : QWidget(editListingWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , WidgetWindow(this, session, connection::WindowId::ChangePhotos)
    , m_ui(std::make_unique<Ui::ChangePhotosWindow>())
    , m_session(session)
    , m_prompts(prompts)
    , m_editListingId(std::move(editListingId))
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->fraPhotos->setUp(m_prompts, BrowseCancel::TakesLastChosen);
    connect(m_ui->cmdUpload, &QPushButton::clicked, this, &ChangePhotosWindow::upload);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    ui::fixSizeAndCentre(this);
}

// m_upload is a QPointer, so if the sequence is already gone this deletes nothing.
ChangePhotosWindow::~ChangePhotosWindow()
{
    delete m_upload;
}

PhotoSlotsWidget* ChangePhotosWindow::photoSlots() const
{
    return m_ui->fraPhotos;
}

void ChangePhotosWindow::load()
{
    bringToFront();
    setButtonsEnabled(true);
    m_ui->fraPhotos->browseButton(1)->setFocus();
}

void ChangePhotosWindow::setButtonsEnabled(bool enabled)
{
    m_ui->cmdUpload->setEnabled(enabled);
    m_ui->cmdCancel->setEnabled(enabled);
    m_ui->fraPhotos->setBrowseEnabled(enabled);
}

void ChangePhotosWindow::publish()
{
    m_session.send(protocol::PublishListing{protocol::PublishFamily::ChangePhotos, m_editListingId});
}

void ChangePhotosWindow::upload()
{
    setButtonsEnabled(false);
    // A retry deletes the earlier sequence before making a new one over the same slots.
    delete m_upload;
    auto* upload =
        new PhotoUploadSequence(m_session, UploadFamily::ChangePhotos, m_editListingId, *m_ui->fraPhotos, this);
    // Zero, the default, leaves the sequence's own number of connect attempts.
    if (m_photoConnectAttempts > 0) {
        upload->setMaxConnectAttempts(m_photoConnectAttempts);
    }
    m_upload = upload;
    // When finished reports no photos sent, the listing is published at once. close() follows
    // either way, and closing() publishes again.
    connect(upload, &PhotoUploadSequence::finished, this, [this](bool photosSent) {
        if (!photosSent) {
            publish();
        }
        close();
    });
    // The member may choose another photo and try again, or leave.
    connect(upload, &PhotoUploadSequence::failed, this, [this] {
        setButtonsEnabled(true);
        m_ui->cmdUpload->setFocus();
    });
    upload->start();
}

void ChangePhotosWindow::closing()
{
    if (m_upload) {
        m_upload->stop();
    }
    // The outbox's photos may be using it.
    PhotoUploadSequence::closeUnusedConnection(m_session);
    publish();
}

} // namespace hq::photos
