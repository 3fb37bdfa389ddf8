/*
 * Drives PhotoSlotsWidget, four numbered photo slots each with a label, a read-only path box, a
 * Browse button, a status label, a preview, a progress bar and turn buttons, through file dialogs,
 * drops, keys and drags. RecordingPrompts answers the file dialogs: chooseNext queues one path for
 * the next dialog, a dialog with nothing queued is cancelled, and each dialog title is recorded.
 * Each test calls setUp first, and its BrowseCancel argument decides what a cancelled browse
 * leaves in the slot. A background reduction per slot feeds the preview and reducedPhoto, so
 * several checks wait with QTRY or waitForFinished.
 */
#include "photos/photoslotswidget.h"
#include "testimages.h"
#include "ui/controls.h"
#include "uisupport/recordingprompts.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace hq;
using namespace hq::photos;
using hq::test::RecordingPrompts;

class PhotoSlotsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsEmpty();
    void browseFillsTheSlotWithAPreview();
    void cancelledBrowse_data();
    void cancelledBrowse();
    void browseButtonsFollowTheWindow();
    void droppedFileFillsTheSlot_data();
    void droppedFileFillsTheSlot();
    void progressAndClearing();
    void turnedAtOnceByButtonAndKeys();
    void swappedByKeysAndDrag();

private:
    QString photo(const QString& name);
    bool drop(QWidget* target, const QString& path);

    // Shared by all test functions; photo() reuses a file once it has been made here.
    QTemporaryDir m_dir;
};

void PhotoSlotsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Makes a 160 x 120 JPEG on the first request for a name and returns the same path afterwards, so
// tests asking for the same name share one file.
QString PhotoSlotsTest::photo(const QString& name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        phototest::makePicture(160, 120).save(path, "jpeg");
    }
    return path;
}

// Sends a drag enter and then a drop of the file's URL at the widget's centre, as a real drag
// does. If the enter is refused, no drop is sent and false is returned.
bool PhotoSlotsTest::drop(QWidget* target, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

void PhotoSlotsTest::startsEmpty()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    // Slots are numbered 1 to 4, and their widgets are found by object names ending in that
    // number.
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    for (int slot = 1; slot <= 4; ++slot) {
        auto* label = slots.findChild<QLabel*>(QStringLiteral("lblPhoto_%1").arg(slot));
        auto* path = slots.findChild<QLineEdit*>(QStringLiteral("txtPhoto_%1").arg(slot));
        auto* browse = slots.findChild<QPushButton*>(QStringLiteral("cmdBrowse_%1").arg(slot));
        auto* status = slots.findChild<QLabel*>(QStringLiteral("lblPhotoStat_%1").arg(slot));
        QVERIFY(label && path && browse && status);
        QCOMPARE(label->text(), QStringLiteral("Photo #%1:").arg(slot));
        QVERIFY(label->alignment().testFlag(Qt::AlignRight));
        QCOMPARE(label->buddy(), path);
        QVERIFY(path->isReadOnly());
        QVERIFY(path->text().isEmpty());
        // An empty slot's path box has the grey base colour given by ui::greyTextColour.
        QCOMPARE(path->palette().color(QPalette::Base), ui::greyTextColour());
        QCOMPARE(browse->text(), QStringLiteral("Browse"));
        QCOMPARE(status->text(), QStringLiteral("Status: Select Photo..."));
        QCOMPARE(slots.photoPath(slot), QString());
    }
}

void PhotoSlotsTest::browseFillsTheSlotWithAPreview()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    const QString chosen = photo(QStringLiteral("red car, side.jpg"));
    // The queued path answers the dialog that the Browse click opens.
    prompts.chooseNext(chosen);
    QTest::mouseClick(slots.browseButton(3), Qt::LeftButton);
    // Exactly one dialog was shown, titled Select Photo.
    QCOMPARE(prompts.fileDialogs, QStringList{QStringLiteral("Select Photo")});
    QCOMPARE(slots.pathBox(3)->text(), chosen);
    QCOMPARE(slots.photoPath(3), chosen);
    QCOMPARE(slots.statusLabel(3)->text(), QStringLiteral("Status: Photo Selected"));
    // The preview appears only after the background reduction ends, so QTRY polls for it; slot 1
    // was never chosen and has none.
    QTRY_VERIFY(!slots.preview(3)->pixmap().isNull());
    QVERIFY(slots.preview(1)->pixmap().isNull());
    // The kept reduction is what the transfer writes.
    QFuture<ReducedPhoto> kept = slots.reducedPhoto(3);
    QVERIFY(kept.isFinished());
    // 160 x 120 fits within the reduction limits and keeps its size.
    QCOMPARE(kept.result().image.size(), QSize(160, 120));
}

void PhotoSlotsTest::cancelledBrowse_data()
{
    QTest::addColumn<bool>("changePhotos");
    QTest::addColumn<bool>("choseBefore");
    QTest::addColumn<QString>("pathAfter"); // "first" for the earlier choice
    QTest::addColumn<QString>("statusAfter");

    // EmptiesSlot empties the slot on cancel. TakesLastChosen fills it with the last photo chosen
    // in any slot, or leaves it empty if nothing has been chosen yet.
    QTest::newRow("wizard, after a choice") << false << true << ""
                                            << "Status: Select Photo...";
    QTest::newRow("wizard, first") << false << false << ""
                                   << "Status: Select Photo...";
    QTest::newRow("change photos, after a choice") << true << true << "first"
                                                   << "Status: Photo Selected";
    QTest::newRow("change photos, first") << true << false << ""
                                          << "Status: Select Photo...";
}

void PhotoSlotsTest::cancelledBrowse()
{
    QFETCH(bool, changePhotos);
    QFETCH(bool, choseBefore);
    QFETCH(QString, pathAfter);
    QFETCH(QString, statusAfter);
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, changePhotos ? BrowseCancel::TakesLastChosen : BrowseCancel::EmptiesSlot);
    const QString first = photo(QStringLiteral("first.jpg"));
    if (choseBefore) {
        prompts.chooseNext(first);
        // browseForPhoto opens the dialog directly, without a button click.
        slots.browseForPhoto(1);
    }
    slots.browseForPhoto(2); // cancelled
    QCOMPARE(slots.photoPath(2), pathAfter == u"first" ? first : QString());
    QCOMPARE(slots.statusLabel(2)->text(), statusAfter);
    QCOMPARE(slots.photoPath(1), choseBefore ? first : QString());

    // A filled slot cancelled: emptied in the wizard, the last choice in change photos.
    const QString second = photo(QStringLiteral("second.jpg"));
    prompts.chooseNext(second);
    // The first browse of slot 4 takes the queued second.jpg; the next finds nothing queued and is
    // cancelled.
    slots.browseForPhoto(4);
    slots.browseForPhoto(4);
    QCOMPARE(slots.photoPath(4), changePhotos ? second : QString());
    QCOMPARE(slots.statusLabel(4)->text(),
             changePhotos ? QStringLiteral("Status: Photo Selected") : QStringLiteral("Status: Select Photo..."));
}

void PhotoSlotsTest::browseButtonsFollowTheWindow()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    // With browsing disabled, the path box also refuses drops, so the slot stays empty.
    slots.setBrowseEnabled(false);
    for (int slot = 1; slot <= 4; ++slot) {
        QVERIFY(!slots.browseButton(slot)->isEnabled());
    }
    QVERIFY(!drop(slots.pathBox(1), photo(QStringLiteral("late.jpg"))));
    QVERIFY(slots.photoPath(1).isEmpty());
    slots.setBrowseEnabled(true);
    for (int slot = 1; slot <= 4; ++slot) {
        QVERIFY(slots.browseButton(slot)->isEnabled());
    }
}

void PhotoSlotsTest::droppedFileFillsTheSlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    // The file ending is matched regardless of case; a text file and a path with no file behind it
    // are refused.
    QTest::newRow("jpeg") << "dropped.jpg" << true;
    QTest::newRow("upper-case ending") << "DROPPED.JPEG" << true;
    QTest::newRow("not a photo") << "notes.txt" << false;
    QTest::newRow("missing") << "nowhere.jpg" << false;
}

void PhotoSlotsTest::droppedFileFillsTheSlot()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    QString path = m_dir.filePath(name);
    if (name.endsWith(u".txt")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("text");
    } else if (name != u"nowhere.jpg") {
        path = photo(name);
    }
    // The drop targets the status label, so any part of slot 2 takes a dropped file, while slot 1
    // must stay untouched.
    QCOMPARE(drop(slots.statusLabel(2), path), accepted);
    QCOMPARE(slots.photoPath(2), accepted ? path : QString());
    QCOMPARE(slots.statusLabel(2)->text(),
             accepted ? QStringLiteral("Status: Photo Selected") : QStringLiteral("Status: Select Photo..."));
    QVERIFY(slots.photoPath(1).isEmpty());
}

void PhotoSlotsTest::progressAndClearing()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    slots.choosePhoto(1, photo(QStringLiteral("p.jpg")));
    // 512 of 2048 bytes gives 25 percent.
    slots.setUploadProgress(1, 512, 2048);
    QCOMPARE(slots.progressBar(1)->value(), 25);
    slots.setUploadProgress(1, 2048, 2048);
    QCOMPARE(slots.progressBar(1)->value(), 100);
    slots.setPhotoStatus(1, QStringLiteral("Status: Photo Upload Done."));
    // clearPhotos resets every part of a slot: path, progress, status and preview.
    slots.clearPhotos();
    QVERIFY(slots.photoPath(1).isEmpty());
    QCOMPARE(slots.progressBar(1)->value(), 0);
    QCOMPARE(slots.statusLabel(1)->text(), QStringLiteral("Status: Select Photo..."));
    QVERIFY(slots.preview(1)->pixmap().isNull());
}

namespace {

// False when no preview is shown; otherwise, whether the pixmap is taller than it is wide.
bool isPortrait(const QLabel* preview)
{
    return !preview->pixmap().isNull() && preview->pixmap().height() > preview->pixmap().width();
}

// The colour of the reduced photo's top-left corner.
QRgb topLeft(PhotoSlotsWidget& slots, int slot)
{
    // Waits for the slot's reduction, then samples two pixels in from the corner.
    QFuture<ReducedPhoto> future = slots.reducedPhoto(slot);
    future.waitForFinished();
    return future.result().image.pixel(2, 2);
}

// Like drop, but it carries the source slot number under the widget's slot MIME type and asks for
// a move.
bool dropSlot(QWidget* target, int from)
{
    QMimeData data;
    data.setData(PhotoSlotsWidget::slotMimeType(), QByteArray::number(from));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace

void PhotoSlotsTest::turnedAtOnceByButtonAndKeys()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::EmptiesSlot);
    // Shown so that key clicks and focus reach the widgets.
    slots.show();
    // Red top-left quarter on blue.
    QImage marked(160, 120, QImage::Format_RGB32);
    marked.fill(Qt::blue);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            marked.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const QString path = m_dir.filePath(QStringLiteral("marked.bmp"));
    QVERIFY(marked.save(path, "bmp"));
    slots.choosePhoto(1, path);
    QTRY_VERIFY(!slots.preview(1)->pixmap().isNull());
    QVERIFY(!isPortrait(slots.preview(1)));
    QCOMPARE(slots.turnLeftButton(1)->accessibleName(), QStringLiteral("Turn Left"));
    QCOMPARE(slots.turnRightButton(1)->accessibleName(), QStringLiteral("Turn Right"));

    // The button: the preview turns before the reduction has run again.
    QTest::mouseClick(slots.turnRightButton(1), Qt::LeftButton);
    // photoTurns keeps the count, and the reduction runs again with it, giving 120 x 160 below.
    QCOMPARE(slots.photoTurns(1), 1);
    QVERIFY(isPortrait(slots.preview(1)));
    // Turned right, the top-left corner shows what was at the bottom-left: blue.
    QCOMPARE(qBlue(topLeft(slots, 1)) > 200, true);
    QCOMPARE(slots.reducedPhoto(1).result().image.size(), QSize(120, 160));

    // The keys, wherever the slot's focus is.
    QTest::keyClick(slots.pathBox(1), Qt::Key_L, Qt::ControlModifier);
    // Ctrl+L turns left from any widget of the slot: the count goes from 1 to 0 and the red corner
    // is back at the top left.
    QCOMPARE(slots.photoTurns(1), 0);
    QVERIFY(!isPortrait(slots.preview(1)));
    QCOMPARE(qRed(topLeft(slots, 1)) > 200, true);
    QTest::keyClick(slots.browseButton(1), Qt::Key_L, Qt::ControlModifier);
    // Another left turn wraps from 0 to 3 instead of going negative; the two Ctrl+R presses then
    // go 3, 0, 1.
    QCOMPARE(slots.photoTurns(1), 3);
    QTest::keyClick(slots.turnLeftButton(1), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(slots.turnLeftButton(1), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(slots.photoTurns(1), 1);
    // The preview ends as the reduction shows it.
    QTRY_VERIFY(isPortrait(slots.preview(1)));

    // Nothing to turn in an empty slot, nor once the slots are locked for the transfer.
    QTest::keyClick(slots.pathBox(2), Qt::Key_R, Qt::ControlModifier);
    // Slot 2 holds no photo, so its count stays 0.
    QCOMPARE(slots.photoTurns(2), 0);
    slots.setBrowseEnabled(false);
    QVERIFY(!slots.turnRightButton(1)->isEnabled());
    QTest::keyClick(slots.pathBox(1), Qt::Key_R, Qt::ControlModifier);
    // While locked, Ctrl+R is ignored and the count stays at 1.
    QCOMPARE(slots.photoTurns(1), 1);
    // A new choice starts upright.
    slots.setBrowseEnabled(true);
    slots.choosePhoto(1, path);
    QCOMPARE(slots.photoTurns(1), 0);
}

void PhotoSlotsTest::swappedByKeysAndDrag()
{
    RecordingPrompts prompts;
    PhotoSlotsWidget slots;
    slots.setUp(prompts, BrowseCancel::TakesLastChosen);
    slots.show();
    const QString first = photo(QStringLiteral("first.jpg"));
    const QString second = m_dir.filePath(QStringLiteral("second.jpg"));
    // 90 x 120 is portrait on its own, so the two photos can be told apart by their preview shape.
    QVERIFY(phototest::makePicture(90, 120).save(second, "jpeg"));
    slots.choosePhoto(1, first);
    slots.choosePhoto(2, second);
    // Slot 1 gets one right turn, so the turn must travel with the first photo.
    slots.turnPhoto(1, 1);
    QTRY_VERIFY(!slots.preview(2)->pixmap().isNull());
    // Counted from here, to show that each swap emits photosChanged once.
    QSignalSpy changed(&slots, &PhotoSlotsWidget::photosChanged);

    // Ctrl+Right: the photo, its turn and its preview move on, and the focus with them.
    slots.pathBox(1)->setFocus();
    QTest::keyClick(slots.pathBox(1), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(slots.photoPath(1), second);
    QCOMPARE(slots.photoPath(2), first);
    QCOMPARE(slots.photoTurns(1), 0);
    QCOMPARE(slots.photoTurns(2), 1);
    QVERIFY(isPortrait(slots.preview(1)));
    // The first photo, 160 x 120, carries its turn into slot 2 and reduces to 120 x 160.
    QCOMPARE(slots.reducedPhoto(2).result().image.size(), QSize(120, 160));
    QCOMPARE(QApplication::focusWidget(), slots.pathBox(2));
    QCOMPARE(changed.size(), 1);
    // Again: into the empty slot 3, which takes its place in slot 2.
    QTest::keyClick(slots.pathBox(2), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(slots.photoPath(3), first);
    QCOMPARE(slots.photoPath(2), QString());
    QCOMPARE(slots.statusLabel(2)->text(), QStringLiteral("Status: Select Photo..."));
    QCOMPARE(slots.statusLabel(3)->text(), QStringLiteral("Status: Photo Selected"));
    // Ctrl+Left from the Browse button moves the photo back, and the focus goes to the same kind
    // of widget, the Browse button of slot 2.
    QTest::keyClick(slots.browseButton(3), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(slots.photoPath(2), first);
    QCOMPARE(QApplication::focusWidget(), slots.browseButton(2));
    // Nothing before the first slot.
    QTest::keyClick(slots.pathBox(1), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(slots.photoPath(1), second);

    // A preview dragged onto another slot swaps the two; onto itself, nothing.
    QVERIFY(dropSlot(slots.findChild<QLabel*>(QStringLiteral("lblPhoto_1")), 2));
    QCOMPARE(slots.photoPath(1), first);
    QCOMPARE(slots.photoPath(2), second);
    QCOMPARE(slots.photoTurns(1), 1);
    // A slot dropped on itself is refused.
    QVERIFY(!dropSlot(slots.preview(1), 1));
    // Locked for the transfer: no swap.
    slots.setBrowseEnabled(false);
    QVERIFY(!dropSlot(slots.preview(2), 1));
    QTest::keyClick(slots.pathBox(1), Qt::Key_Right, Qt::ControlModifier);
    QCOMPARE(slots.photoPath(1), first);
}

QTEST_MAIN(PhotoSlotsTest)
#include "tst_photoslots.moc"
