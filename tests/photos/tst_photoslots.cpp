#include "photos/photoslotswidget.h"
#include "testimages.h"
#include "ui/controls.h"
#include "uisupport/recordingprompts.h"

#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QString photo(const QString& name);
    bool drop(QWidget* target, const QString& path);

    QTemporaryDir m_dir;
};

void PhotoSlotsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString PhotoSlotsTest::photo(const QString& name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        phototest::makePicture(160, 120).save(path, "jpeg");
    }
    return path;
}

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
    prompts.chooseNext(chosen);
    QTest::mouseClick(slots.browseButton(3), Qt::LeftButton);
    QCOMPARE(prompts.fileDialogs, QStringList{QStringLiteral("Select Photo")});
    QCOMPARE(slots.pathBox(3)->text(), chosen);
    QCOMPARE(slots.photoPath(3), chosen);
    QCOMPARE(slots.statusLabel(3)->text(), QStringLiteral("Status: Photo Selected"));
    QTRY_VERIFY(!slots.preview(3)->pixmap().isNull());
    QVERIFY(slots.preview(1)->pixmap().isNull());
    // The kept reduction is what the transfer writes.
    QFuture<ReducedPhoto> kept = slots.reducedPhoto(3);
    QVERIFY(kept.isFinished());
    QCOMPARE(kept.result().image.size(), QSize(160, 120));
}

void PhotoSlotsTest::cancelledBrowse_data()
{
    QTest::addColumn<bool>("changePhotos");
    QTest::addColumn<bool>("choseBefore");
    QTest::addColumn<QString>("pathAfter"); // "first" for the earlier choice
    QTest::addColumn<QString>("statusAfter");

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
        slots.browseForPhoto(1);
    }
    slots.browseForPhoto(2); // cancelled
    QCOMPARE(slots.photoPath(2), pathAfter == u"first" ? first : QString());
    QCOMPARE(slots.statusLabel(2)->text(), statusAfter);
    QCOMPARE(slots.photoPath(1), choseBefore ? first : QString());

    // A filled slot cancelled: emptied in the wizard, the last choice in change photos.
    const QString second = photo(QStringLiteral("second.jpg"));
    prompts.chooseNext(second);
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
    slots.setUploadProgress(1, 512, 2048);
    QCOMPARE(slots.progressBar(1)->value(), 25);
    slots.setUploadProgress(1, 2048, 2048);
    QCOMPARE(slots.progressBar(1)->value(), 100);
    slots.setPhotoStatus(1, QStringLiteral("Status: Photo Upload Done."));
    slots.clearPhotos();
    QVERIFY(slots.photoPath(1).isEmpty());
    QCOMPARE(slots.progressBar(1)->value(), 0);
    QCOMPARE(slots.statusLabel(1)->text(), QStringLiteral("Status: Select Photo..."));
    QVERIFY(slots.preview(1)->pixmap().isNull());
}

QTEST_MAIN(PhotoSlotsTest)
#include "tst_photoslots.moc"
