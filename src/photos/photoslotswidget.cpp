/*
 * Shows four photo slots, each with a path box, preview, status text, progress bar, and browse and
 * turn buttons, and serves as the slot access the upload sequence uses. A photo comes in through
 * the file dialog, as a dropped local file, or by a drag from another slot, and each choice
 * restarts the slot's KeptReduction, whose reduced signal fills the preview. A swap moves the
 * path, turns, status, progress, preview and the KeptReduction object itself, so a reduction under
 * way reports to the slot its photo is in now. One event filter, which finds a part's slot by its
 * photoSlot property, handles Ctrl keys, drag start and drops, and m_browseEnabled gates them all.
 */
#include "photoslotswidget.h"

#include "ui/controls.h"
#include "ui/prompts.h"
#include "ui_photoslotswidget.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QToolButton>
#include <QTransform>

#include <algorithm>

namespace hq::photos {

namespace {

QString dialogTitle()
{
    return QCoreApplication::translate("hq::photos::PhotoSlotsWidget", "Select Photo");
}
// The shown name as the service's clients have always shown it; the patterns in the form the dialog
// reads, in both letter cases since camera files are often named "IMG_0001.JPG".
QString dialogFilter()
{
    return QCoreApplication::translate(
        "hq::photos::PhotoSlotsWidget",
        "Image Files (*.bmp;*.gif;*.jpg;*.jpeg) (*.bmp *.gif *.jpg *.jpeg *.BMP *.GIF *.JPG *.JPEG)");
}

bool isPhotoFile(const QString& path)
{
    // Only an existing regular file with one of these extensions, in any letter case, passes; its
    // content is not checked here.
    static const QStringList endings{QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpg"),
                                     QStringLiteral("jpeg")};
    const QFileInfo info(path);
    return info.isFile() && endings.contains(info.suffix().toLower());
}

// The one local photo file a drag carries, or empty text.
QString droppedPhoto(const QMimeData* data)
{
    // A drag of several files is refused as a whole rather than cut down to its first file.
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile() || !isPhotoFile(url.toLocalFile())) {
        return {};
    }
    return url.toLocalFile();
}

// The slot a drag from another slot of this widget carries, or 0.
int draggedSlot(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(PhotoSlotsWidget::slotMimeType())) {
        return 0;
    }
    bool ok = false;
    // The payload is the slot number as text, as written by startSlotDrag; anything else, or a
    // number outside 1..4, gives 0.
    const int slot = data->data(PhotoSlotsWidget::slotMimeType()).toInt(&ok);
    return ok && slot >= 1 && slot <= PhotoSlotCount ? slot : 0;
}

// Maps a part to its 1-based slot by its position in the array: the part at position 2 gives 3,
// and a part that is not in the array gives 0.
template <typename T> int slotIn(const std::array<T*, PhotoSlotCount>& parts, const QObject* part)
{
    const auto found = std::find(parts.begin(), parts.end(), part);
    return found == parts.end() ? 0 : int(found - parts.begin()) + 1;
}

} // namespace

QString PhotoSlotsWidget::slotMimeType()
{
    // Only this widget's slot drags carry this type, which keeps them apart from file drags.
    return QStringLiteral("application/x-hollowquay-photo-slot");
}

PhotoSlotsWidget::PhotoSlotsWidget(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PhotoSlotsWidget>())
{
    m_ui->setupUi(this);
    // Each array holds the form's widgets in slot order, and index(slot) is a position in it.
    m_labels = {m_ui->lblPhoto_1, m_ui->lblPhoto_2, m_ui->lblPhoto_3, m_ui->lblPhoto_4};
    m_paths = {m_ui->txtPhoto_1, m_ui->txtPhoto_2, m_ui->txtPhoto_3, m_ui->txtPhoto_4};
    m_browse = {m_ui->cmdBrowse_1, m_ui->cmdBrowse_2, m_ui->cmdBrowse_3, m_ui->cmdBrowse_4};
    m_status = {m_ui->lblPhotoStat_1, m_ui->lblPhotoStat_2, m_ui->lblPhotoStat_3, m_ui->lblPhotoStat_4};
    m_previews = {m_ui->imgPhoto_1, m_ui->imgPhoto_2, m_ui->imgPhoto_3, m_ui->imgPhoto_4};
    m_progress = {m_ui->prgPhoto_1, m_ui->prgPhoto_2, m_ui->prgPhoto_3, m_ui->prgPhoto_4};
    m_turnLeft = {m_ui->cmdTurnLeft_1, m_ui->cmdTurnLeft_2, m_ui->cmdTurnLeft_3, m_ui->cmdTurnLeft_4};
    m_turnRight = {m_ui->cmdTurnRight_1, m_ui->cmdTurnRight_2, m_ui->cmdTurnRight_3, m_ui->cmdTurnRight_4};
    for (int slot = 1; slot <= PhotoSlotCount; ++slot) {
        const int i = index(slot);
        ui::setBackground(m_paths[i], ui::greyTextColour());
        m_paths[i]->setAcceptDrops(false);
        // A reduction moves with its photo when slots swap, so it finds its slot when it is done.
        auto* reduction = new KeptReduction(this);
        m_reductions[i] = reduction;
        // The lambdas capture the slot number, a fixed position, so they act on whatever photo is
        // in that slot now.
        connect(m_browse[i], &QPushButton::clicked, this, [this, slot] { browseForPhoto(slot); });
        connect(m_turnLeft[i], &QToolButton::clicked, this, [this, slot] { turnPhoto(slot, -1); });
        connect(m_turnRight[i], &QToolButton::clicked, this, [this, slot] { turnPhoto(slot, 1); });
        connect(reduction, &KeptReduction::reduced, this, [this, reduction](const ReducedPhoto& photo) {
            // The slot is looked up when the reduction reports, not when it is connected, because
            // swaps move reductions between slots.
            if (const int at = slotOf(reduction); at != 0) {
                showPreview(at, photo);
            }
        });
        for (QWidget* part : {static_cast<QWidget*>(m_labels[i]), static_cast<QWidget*>(m_paths[i]),
                              static_cast<QWidget*>(m_previews[i]), static_cast<QWidget*>(m_status[i])}) {
            // The photoSlot property is how eventFilter knows which slot a part belongs to; these
            // parts also take drops.
            part->setProperty("photoSlot", slot);
            part->setAcceptDrops(true);
            part->installEventFilter(this);
        }
        // The keys of a slot work wherever its focus is.
        for (QWidget* part : {static_cast<QWidget*>(m_browse[i]), static_cast<QWidget*>(m_turnLeft[i]),
                              static_cast<QWidget*>(m_turnRight[i])}) {
            // The buttons get the property and the filter only for keys; they take no drops.
            part->setProperty("photoSlot", slot);
            part->installEventFilter(this);
        }
        m_previews[i]->setCursor(Qt::OpenHandCursor);
    }
}

PhotoSlotsWidget::~PhotoSlotsWidget() = default;

int PhotoSlotsWidget::index(int slot)
{
    // Slot numbers run from 1 to 4, and only debug builds assert on a 0 or 5.
    Q_ASSERT(slot >= 1 && slot <= PhotoSlotCount);
    return slot - 1;
}

void PhotoSlotsWidget::setUp(ui::Prompts& prompts, BrowseCancel cancelMode)
{
    // Until prompts are set, browsing does nothing.
    m_prompts = &prompts;
    m_cancelMode = cancelMode;
}

void PhotoSlotsWidget::setBrowseEnabled(bool enabled)
{
    // Also kept in a field, since it gates turning, swapping, dragging and dropping as well.
    m_browseEnabled = enabled;
    for (QPushButton* button : m_browse) {
        button->setEnabled(enabled);
    }
    for (int i = 0; i < PhotoSlotCount; ++i) {
        m_turnLeft[i]->setEnabled(enabled);
        m_turnRight[i]->setEnabled(enabled);
    }
}

int PhotoSlotsWidget::slotOf(const KeptReduction* reduction) const
{
    return slotIn(m_reductions, reduction);
}

int PhotoSlotsWidget::photoTurns(int slot) const
{
    return m_turns[index(slot)];
}

void PhotoSlotsWidget::turnPhoto(int slot, int quarterTurns)
{
    const int i = index(slot);
    // An empty slot, or a step that folds to zero such as 4, does nothing. Example: turns at 3
    // plus 1 fold to 0, and the photo is reduced again unturned.
    if (!m_browseEnabled || m_paths[i]->text().isEmpty() || normalTurns(quarterTurns) == 0) {
        return;
    }
    m_turns[i] = normalTurns(m_turns[i] + quarterTurns);
    // The small picture turns at once; the reduction that is sent follows in the background.
    QLabel* box = m_previews[i];
    // The shown pixmap turns by this step only, since it already shows the earlier turns; scaling
    // it again fits a turned landscape picture back into the box.
    const QPixmap shown = box->pixmap();
    if (!shown.isNull()) {
        box->setPixmap(shown.transformed(QTransform().rotate(90.0 * normalTurns(quarterTurns)))
                           .scaled(box->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // A new choice with the total turns discards the reduction under way.
    m_reductions[i]->choose(m_paths[i]->text(), m_turns[i]);
    Q_EMIT photosChanged();
}

void PhotoSlotsWidget::swapPhotos(int first, int second)
{
    const int a = index(first);
    const int b = index(second);
    // Equal slots, or a disabled widget, change nothing. Everything shown goes with the photo,
    // including its KeptReduction, so no second reduction is needed.
    if (!m_browseEnabled || a == b) {
        return;
    }
    const QString path = m_paths[a]->text();
    m_paths[a]->setText(m_paths[b]->text());
    m_paths[b]->setText(path);
    std::swap(m_turns[a], m_turns[b]);
    std::swap(m_reductions[a], m_reductions[b]);
    const QPixmap preview = m_previews[a]->pixmap();
    m_previews[a]->setPixmap(m_previews[b]->pixmap());
    m_previews[b]->setPixmap(preview);
    const QString status = m_status[a]->text();
    m_status[a]->setText(m_status[b]->text());
    m_status[b]->setText(status);
    const int progress = m_progress[a]->value();
    m_progress[a]->setValue(m_progress[b]->value());
    m_progress[b]->setValue(progress);
    Q_EMIT photosChanged();
}

void PhotoSlotsWidget::clearPhotos()
{
    for (int slot = 1; slot <= PhotoSlotCount; ++slot) {
        const int i = index(slot);
        m_paths[i]->clear();
        m_turns[i] = 0;
        // Forgetting each kept photo discards any reduction under way.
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
    const QString chosen = m_prompts->chooseFile(window(), dialogTitle(), dialogFilter(), start);
    if (!chosen.isEmpty()) {
        m_dialogFileName = chosen;
        choosePhoto(slot, chosen);
        return;
    }
    // In EmptiesSlot mode a cancel empties the slot's path, turns, kept reduction and preview.
    if (m_cancelMode == BrowseCancel::EmptiesSlot) {
        m_paths[i]->clear();
        m_turns[i] = 0;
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
    // Choosing again resets the slot's turns to zero and restarts its reduction, even when the
    // path is the same.
    choosePhoto(slot, m_dialogFileName);
}

void PhotoSlotsWidget::choosePhoto(int slot, const QString& path, int quarterTurns)
{
    const int i = index(slot);
    m_paths[i]->setText(path);
    // A choice starts unturned unless quarterTurns is given, and the preview stays empty until the
    // new reduction reports.
    m_turns[i] = normalTurns(quarterTurns);
    m_status[i]->setText(status::photoSelected());
    m_progress[i]->setValue(0);
    m_previews[i]->clear();
    m_reductions[i]->choose(path, m_turns[i]);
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
QToolButton* PhotoSlotsWidget::turnLeftButton(int slot) const
{
    return m_turnLeft[index(slot)];
}
QToolButton* PhotoSlotsWidget::turnRightButton(int slot) const
{
    return m_turnRight[index(slot)];
}

QString PhotoSlotsWidget::photoPath(int slot) const
{
    return m_paths[index(slot)]->text();
}

QFuture<ReducedPhoto> PhotoSlotsWidget::reducedPhoto(int slot)
{
    const int i = index(slot);
    // The kept reduction is restarted when the path box or the turns no longer match what it
    // reduced; otherwise it is reused, and result() reduces again if the file changed on disk.
    if (m_reductions[i]->path() != m_paths[i]->text() || m_reductions[i]->quarterTurns() != m_turns[i]) {
        m_reductions[i]->choose(m_paths[i]->text(), m_turns[i]);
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
    // Percent of the file: 512 of 2,048 bytes shows 25, and a zero total shows 0. sent * 100 is
    // computed in 64 bits.
    bar->setValue(total > 0 ? int(sent * 100 / total) : 0);
}

void PhotoSlotsWidget::showPreview(int slot, const ReducedPhoto& photo)
{
    QLabel* box = m_previews[index(slot)];
    // A failed reduction leaves the preview empty; the status text is not changed here.
    if (!photo.isValid()) {
        box->clear();
        return;
    }
    box->setPixmap(QPixmap::fromImage(
        photo.image.scaled(box->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool PhotoSlotsWidget::handleSlotKey(int slot, const QObject* part, const QKeyEvent* key)
{
    // Control alone is required. Ctrl+L and Ctrl+R turn the photo, and Ctrl+Left and Ctrl+Right
    // swap it with the neighbouring slot. These keys are consumed even when nothing happens, as at
    // slot 1 or 4.
    if (key->modifiers() != Qt::ControlModifier) {
        return false;
    }
    switch (key->key()) {
    case Qt::Key_L:
        turnPhoto(slot, -1);
        return true;
    case Qt::Key_R:
        turnPhoto(slot, 1);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int other = slot + (key->key() == Qt::Key_Left ? -1 : 1);
        if (other < 1 || other > PhotoSlotCount || !m_browseEnabled) {
            return true;
        }
        swapPhotos(slot, other);
        // The focus goes with the photo, so that the same key moves it on.
        const int i = index(other);
        // Finds which kind of part had the focus in the old slot so that the same kind gets it in
        // the new one; any other part falls back to the browse button.
        if (slotIn(m_paths, part) == slot) {
            m_paths[i]->setFocus(Qt::OtherFocusReason);
        } else if (slotIn(m_turnLeft, part) == slot) {
            m_turnLeft[i]->setFocus(Qt::OtherFocusReason);
        } else if (slotIn(m_turnRight, part) == slot) {
            m_turnRight[i]->setFocus(Qt::OtherFocusReason);
        } else {
            m_browse[i]->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }
    default:
        return false;
    }
}

void PhotoSlotsWidget::startSlotDrag(int slot)
{
    const int i = index(slot);
    // The QDrag takes ownership of the mime data, and the drag is parented to the preview.
    auto* data = new QMimeData;
    data->setData(slotMimeType(), QByteArray::number(slot));
    auto* drag = new QDrag(m_previews[i]);
    drag->setMimeData(data);
    if (!m_previews[i]->pixmap().isNull()) {
        drag->setPixmap(m_previews[i]->pixmap());
    }
    // exec runs until the drop ends; a drop on another slot's part swaps the two through
    // eventFilter.
    drag->exec(Qt::MoveAction);
}

bool PhotoSlotsWidget::eventFilter(QObject* watched, QEvent* event)
{
    const QVariant slotValue = watched->property("photoSlot");
    // Widgets without the photoSlot property pass through untouched.
    if (!slotValue.isValid()) {
        return QWidget::eventFilter(watched, event);
    }
    const int slot = slotValue.toInt();
    switch (event->type()) {
    case QEvent::KeyPress:
        return handleSlotKey(slot, watched, static_cast<QKeyEvent*>(event)) || QWidget::eventFilter(watched, event);
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Only a left press on the preview arms a drag, and the press still goes on to the widget.
        if (watched == m_previews[index(slot)] && press->button() == Qt::LeftButton) {
            m_dragStart = press->position().toPoint();
            m_dragSlot = slot;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // A drag starts only after the pointer has moved the platform's drag distance with the
        // button held, and only from a filled slot while the widget is enabled.
        if (m_dragSlot == slot && move->buttons().testFlag(Qt::LeftButton) && m_browseEnabled &&
            !m_paths[index(slot)]->text().isEmpty() &&
            (move->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragSlot = 0;
            startSlotDrag(slot);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragSlot = 0;
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const int from = draggedSlot(drag->mimeData());
        // Accepts a slot drag from a different slot, or a single local photo file; a slot dragged
        // onto itself is refused.
        if (m_browseEnabled && ((from != 0 && from != slot) || !droppedPhoto(drag->mimeData()).isEmpty())) {
            drag->acceptProposedAction();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const int from = draggedSlot(drop->mimeData());
        const QString path = droppedPhoto(drop->mimeData());
        if (!m_browseEnabled || (from == 0 && path.isEmpty()) || from == slot) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // A slot drag swaps the two slots; a file drop replaces this slot's photo, unturned.
        if (from != 0) {
            swapPhotos(from, slot);
        } else {
            choosePhoto(slot, path);
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace hq::photos
