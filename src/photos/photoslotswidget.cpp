#include "photoslotswidget.h"

#include "ui/controls.h"
#include "ui/prompts.h"
#include "ui_photoslotswidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>

namespace hq::photos {

namespace {

const QString DialogTitle = QStringLiteral("Select Photo");
// The shown name as the service's clients have always shown it; the patterns in the form the dialog
// reads, in both letter cases since camera files are often named "IMG_0001.JPG".
const QString DialogFilter =
    QStringLiteral("Image Files (*.bmp;*.gif;*.jpg;*.jpeg) (*.bmp *.gif *.jpg *.jpeg *.BMP *.GIF *.JPG *.JPEG)");

bool isPhotoFile(const QString& path)
{
    static const QStringList endings{QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpg"),
                                     QStringLiteral("jpeg")};
    const QFileInfo info(path);
    return info.isFile() && endings.contains(info.suffix().toLower());
}

// The one local photo file a drag carries, or empty text.
QString droppedPhoto(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() || !isPhotoFile(url.toLocalFile())) {
        return {};
    }
    return url.toLocalFile();
}

} // namespace

PhotoSlotsWidget::PhotoSlotsWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PhotoSlotsWidget>())
{
    m_ui->setupUi(this);
    m_labels = {m_ui->lblPhoto_1, m_ui->lblPhoto_2, m_ui->lblPhoto_3, m_ui->lblPhoto_4};
    m_paths = {m_ui->txtPhoto_1, m_ui->txtPhoto_2, m_ui->txtPhoto_3, m_ui->txtPhoto_4};
    m_browse = {m_ui->cmdBrowse_1, m_ui->cmdBrowse_2, m_ui->cmdBrowse_3, m_ui->cmdBrowse_4};
    m_status = {m_ui->lblPhotoStat_1, m_ui->lblPhotoStat_2, m_ui->lblPhotoStat_3, m_ui->lblPhotoStat_4};
    m_previews = {m_ui->imgPhoto_1, m_ui->imgPhoto_2, m_ui->imgPhoto_3, m_ui->imgPhoto_4};
    m_progress = {m_ui->prgPhoto_1, m_ui->prgPhoto_2, m_ui->prgPhoto_3, m_ui->prgPhoto_4};
    for (int slot = 1; slot <= PhotoSlotCount; ++slot) {
        const int i = index(slot);
        ui::setBackground(m_paths[i], ui::greyTextColour());
        m_paths[i]->setAcceptDrops(false);
        m_reductions[i] = new KeptReduction(this);
        connect(m_browse[i], &QPushButton::clicked, this, [this, slot] { browseForPhoto(slot); });
        connect(m_reductions[i], &KeptReduction::reduced, this,
                [this, slot](const ReducedPhoto& photo) { showPreview(slot, photo); });
        for (QWidget* part : {static_cast<QWidget*>(m_labels[i]), static_cast<QWidget*>(m_paths[i]),
                              static_cast<QWidget*>(m_previews[i]), static_cast<QWidget*>(m_status[i])}) {
            part->setProperty("photoSlot", slot);
            part->setAcceptDrops(true);
            part->installEventFilter(this);
        }
    }
}

PhotoSlotsWidget::~PhotoSlotsWidget() = default;

int PhotoSlotsWidget::index(int slot)
{
    Q_ASSERT(slot >= 1 && slot <= PhotoSlotCount);
    return slot - 1;
}

void PhotoSlotsWidget::setUp(ui::Prompts& prompts, BrowseCancel cancelMode)
{
    m_prompts = &prompts;
    m_cancelMode = cancelMode;
}

void PhotoSlotsWidget::setBrowseEnabled(bool enabled)
{
    m_browseEnabled = enabled;
    for (QPushButton* button : m_browse) {
        button->setEnabled(enabled);
    }
}

void PhotoSlotsWidget::clearPhotos()
{
    for (int slot = 1; slot <= PhotoSlotCount; ++slot) {
        const int i = index(slot);
        m_paths[i]->clear();
        m_reductions[i]->choose(QString());
        m_previews[i]->clear();
        m_progress[i]->setValue(0);
        m_status[i]->setText(status::selectPhoto());
    }
    Q_EMIT photosChanged();
}

void PhotoSlotsWidget::browseForPhoto(int slot)
{
    const int i = index(slot);
    if (m_prompts == nullptr) {
        return;
    }
    // The dialog keeps its last choice, and opens on it again.
    const QString start = m_dialogFileName.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)
                              : m_dialogFileName;
    const QString chosen = m_prompts->chooseFile(window(), DialogTitle, DialogFilter, start);
    if (!chosen.isEmpty()) {
        m_dialogFileName = chosen;
        choosePhoto(slot, chosen);
        return;
    }
    if (m_cancelMode == BrowseCancel::EmptiesSlot) {
        m_paths[i]->clear();
        m_reductions[i]->choose(QString());
        m_previews[i]->clear();
        m_status[i]->setText(status::selectPhoto());
        Q_EMIT photosChanged();
        return;
    }
    // The dialog's file name survives a cancel: the slot takes the last choice made in it.
    if (m_dialogFileName.isEmpty()) {
        m_status[i]->setText(status::selectPhoto());
        return;
    }
    choosePhoto(slot, m_dialogFileName);
}

void PhotoSlotsWidget::choosePhoto(int slot, const QString& path)
{
    const int i = index(slot);
    m_paths[i]->setText(path);
    m_status[i]->setText(status::photoSelected());
    m_progress[i]->setValue(0);
    m_previews[i]->clear();
    m_reductions[i]->choose(path);
    Q_EMIT photosChanged();
}

QPushButton* PhotoSlotsWidget::browseButton(int slot) const
{
    return m_browse[index(slot)];
}
QLineEdit* PhotoSlotsWidget::pathBox(int slot) const
{
    return m_paths[index(slot)];
}
QLabel* PhotoSlotsWidget::statusLabel(int slot) const
{
    return m_status[index(slot)];
}
QProgressBar* PhotoSlotsWidget::progressBar(int slot) const
{
    return m_progress[index(slot)];
}
QLabel* PhotoSlotsWidget::preview(int slot) const
{
    return m_previews[index(slot)];
}

QString PhotoSlotsWidget::photoPath(int slot) const
{
    return m_paths[index(slot)]->text();
}

QFuture<ReducedPhoto> PhotoSlotsWidget::reducedPhoto(int slot)
{
    const int i = index(slot);
    if (m_reductions[i]->path() != m_paths[i]->text()) {
        m_reductions[i]->choose(m_paths[i]->text());
    }
    return m_reductions[i]->result();
}

void PhotoSlotsWidget::setPhotoStatus(int slot, const QString& text)
{
    m_status[index(slot)]->setText(text);
}

void PhotoSlotsWidget::setUploadProgress(int slot, qint64 sent, qint64 total)
{
    QProgressBar* bar = m_progress[index(slot)];
    bar->setRange(0, 100);
    bar->setValue(total > 0 ? int(sent * 100 / total) : 0);
}

void PhotoSlotsWidget::showPreview(int slot, const ReducedPhoto& photo)
{
    QLabel* box = m_previews[index(slot)];
    if (!photo.isValid()) {
        box->clear();
        return;
    }
    box->setPixmap(QPixmap::fromImage(
        photo.image.scaled(box->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool PhotoSlotsWidget::eventFilter(QObject* watched, QEvent* event)
{
    const QVariant slotValue = watched->property("photoSlot");
    if (!slotValue.isValid()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (m_browseEnabled && !droppedPhoto(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = droppedPhoto(drop->mimeData());
        if (!m_browseEnabled || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        choosePhoto(slotValue.toInt(), path);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace hq::photos
