/*
 * Drives the Change Photos window against a loopback rig: a scripted main peer that records the
 * CP_ messages, a photo receiver that keeps each photo connection's bytes, and fake Main and
 * EditListing windows attached to the session's registry. init builds a fresh rig and registry for
 * every test, open() creates the window for listing E5, and cleanup deletes any window still open
 * before dropping the rig. Each test acts on buttons, slots or keys, then compares the messages
 * sent, the active window and enabled states and, after transfers, the bytes that arrived.
 */
#include "connection/session.h"
#include "photorig.h"
#include "photos/changephotoswindow.h"
#include "photos/photoslotswidget.h"
#include "support/fakewindow.h"
#include "support/scriptedpeer.h"
#include "testimages.h"
#include "uisupport/recordingprompts.h"

#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hq;
using hq::test::RecordingPrompts;
using hq::testsupport::FakeWindow;

namespace {

// Expected bodies are written with '|' and converted here to the broken bar U+00A6, the field
// separator the peer sees.
QString bar(QString text)
{
    return text.replace(u'|', QChar(0x00A6));
}

QStringList bars(QStringList texts)
{
    for (QString& text : texts) {
        text = bar(text);
    }
    return texts;
}

} // namespace

class ChangePhotosTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensInFrontWithEverythingEnabled();
    void cancelRightAfterOpeningPublishes();
    void uploadWithNoPhotoPublishesTwice();
    void uploadsSlotsOneAndTwoThenCloses();
    void failedPhotoGivesTheButtonsBack();
    void closingMidTransferStopsAndPublishes();
    void turnedAndSwappedPhotosArriveAsShown();
    void look();

private:
    photos::ChangePhotosWindow* open();
    QString photo(const QString& name);
    QPushButton* button(const char* name) const { return m_window->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QStringList sent() const;
    void answerRequests();
    void expectBackAtTheEditWindow();

    // A single directory serves the whole run, so photo() reuses a file once it has been created
    // under a given name.
    QTemporaryDir m_dir;
    std::unique_ptr<phototest::PhotoRig> m_rig;
    std::unique_ptr<RecordingPrompts> m_prompts;
    std::unique_ptr<FakeWindow> m_main;
    std::unique_ptr<FakeWindow> m_edit;
    // Goes null when the window deletes itself on closing, which expectBackAtTheEditWindow waits
    // for; deleting a null pointer in cleanup does nothing.
    QPointer<photos::ChangePhotosWindow> m_window;
};

void ChangePhotosTest::initTestCase()
{
    // Qt's test mode points the standard locations at test directories rather than the user's real
    // ones.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void ChangePhotosTest::init()
{
    m_rig = std::make_unique<phototest::PhotoRig>();
    QVERIFY(m_rig->connectMain());
    m_prompts = std::make_unique<RecordingPrompts>();
    m_main = std::make_unique<FakeWindow>(QStringLiteral("Main"));
    m_edit = std::make_unique<FakeWindow>(QStringLiteral("EditListing"));
    // Attaching the fake windows lets the dialog disable and restore them; EditListing is made
    // active first because it is the window the dialog must hand back to.
    m_rig->session.registry().attach(hq::connection::WindowId::Main, m_main.get(), m_main.get());
    m_rig->session.registry().attach(hq::connection::WindowId::EditListing, m_edit.get(), m_edit.get());
    m_rig->session.registry().setActiveWindowName(QStringLiteral("EditListing"));
}

void ChangePhotosTest::cleanup()
{
    delete m_window;
    m_rig.reset();
}

photos::ChangePhotosWindow* ChangePhotosTest::open()
{
    m_window = new photos::ChangePhotosWindow(m_rig->session, *m_prompts, nullptr, QStringLiteral("E5"));
    m_window->setPhotoConnectAttempts(2);
    // Clearing the histories before load means later checks such as "shown:Main" see only what
    // this window caused.
    m_main->clearHistory();
    m_edit->clearHistory();
    m_window->load();
    return m_window;
}

QString ChangePhotosTest::photo(const QString& name)
{
    const QString path = m_dir.filePath(name);
    if (!QFile::exists(path)) {
        // A 48 x 36 picture is saved as JPEG only when no file with that name exists yet.
        phototest::makePicture(48, 36).save(path, "jpeg");
    }
    return path;
}

// Only CP_ bodies count, so any other traffic on the peer never upsets the comparisons.
QStringList ChangePhotosTest::sent() const
{
    return m_rig->peer.bodiesStartingWith(u"CP_");
}

void ChangePhotosTest::answerRequests()
{
    m_rig->answerUploadRequests(QStringLiteral("CP_"), QStringLiteral("P"));
}

void ChangePhotosTest::expectBackAtTheEditWindow()
{
    // Checks that the window is gone, EditListing is active and enabled again, Main stays disabled
    // but was shown, and the photo connection is closed.
    QTRY_VERIFY(m_window.isNull());
    QCOMPARE(m_rig->session.registry().activeWindowName(), QStringLiteral("EditListing"));
    QVERIFY(m_edit->isWindowEnabled());
    QVERIFY(!m_main->isWindowEnabled());
    QVERIFY(m_edit->history().contains(QStringLiteral("shown:Main")));
    QCOMPARE(m_rig->session.photoSocket()->state(), QAbstractSocket::UnconnectedState);
}

void ChangePhotosTest::opensInFrontWithEverythingEnabled()
{
    open();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("[Change Photos] - Hollowquay BETA v1.1"));
    QCOMPARE(m_rig->session.registry().activeWindowName(), QStringLiteral("ChangePhotos"));
    QVERIFY(!m_main->isWindowEnabled());
    QVERIFY(!m_edit->isWindowEnabled());
    QVERIFY(m_window->isVisible());
    QCOMPARE(button("cmdUpload")->text(), QStringLiteral("Upload"));
    QCOMPARE(button("cmdCancel")->text(), QStringLiteral("Cancel"));
    for (const char* name : {"cmdUpload", "cmdCancel", "cmdBrowse_1", "cmdBrowse_2", "cmdBrowse_3", "cmdBrowse_4"}) {
        QVERIFY2(button(name)->isEnabled(), name);
    }
    // Neither a minimise nor a maximise button may be offered on the frame.
    QVERIFY(!(m_window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    // A cancelled Browse here takes the dialog's last choice.
    const QString first = photo(QStringLiteral("first.jpg"));
    m_prompts->chooseNext(first);
    QTest::mouseClick(button("cmdBrowse_1"), Qt::LeftButton);
    QTest::mouseClick(button("cmdBrowse_2"), Qt::LeftButton);
    QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("txtPhoto_2"))->text(), first);
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lblPhotoStat_2"))->text(),
             QStringLiteral("Status: Photo Selected"));
}

void ChangePhotosTest::cancelRightAfterOpeningPublishes()
{
    open();
    QTest::mouseClick(button("cmdCancel"), Qt::LeftButton);
    expectBackAtTheEditWindow();
    // Cancelling sends a single publish for the listing and nothing for the slots.
    QTRY_COMPARE(sent(), bars({"CP_PUBLISHLISTING|E5"}));
}

void ChangePhotosTest::uploadWithNoPhotoPublishesTwice()
{
    open();
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    expectBackAtTheEditWindow();
    // Each empty slot sends NOPHOTO with an empty last field, and this path expects the publish
    // twice, compared with once after Cancel.
    QTRY_COMPARE(sent(), bars({"CP_NOPHOTO-1|E5|", "CP_NOPHOTO-2|E5|", "CP_NOPHOTO-3|E5|", "CP_NOPHOTO-4|E5|",
                               "CP_PUBLISHLISTING|E5", "CP_PUBLISHLISTING|E5"}));
}

void ChangePhotosTest::uploadsSlotsOneAndTwoThenCloses()
{
    answerRequests();
    open();
    m_window->photoSlots()->choosePhoto(1, photo(QStringLiteral("front view.jpg")));
    m_window->photoSlots()->choosePhoto(2, photo(QStringLiteral("back.jpg")));
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    // While the upload runs, every button and Browse control is disabled.
    for (const char* name : {"cmdUpload", "cmdCancel", "cmdBrowse_1", "cmdBrowse_4"}) {
        QVERIFY2(!button(name)->isEnabled(), name);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 20000);
    expectBackAtTheEditWindow();
    // For each photo the request is followed by its DONE carrying the id answered by the rig (P
    // plus the slot); the empty slots follow, then a single publish.
    QTRY_COMPARE(sent(), bars({"CP_UPLOADPHOTO-1|E5|front view.jpg", "CP_UPLOADPHOTO-1-DONE|P1|front view.jpg",
                               "CP_UPLOADPHOTO-2|E5|back.jpg", "CP_UPLOADPHOTO-2-DONE|P2|back.jpg", "CP_NOPHOTO-3|E5|",
                               "CP_NOPHOTO-4|E5|", "CP_PUBLISHLISTING|E5"}));
    // Each uploaded photo uses its own photo connection.
    QCOMPARE(m_rig->receiver.connections().size(), 2);

    // Opened again for the same listing: four empty slots.
    open();
    for (int slot = 1; slot <= 4; ++slot) {
        QVERIFY(m_window->findChild<QLineEdit*>(QStringLiteral("txtPhoto_%1").arg(slot))->text().isEmpty());
        QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lblPhotoStat_%1").arg(slot))->text(),
                 QStringLiteral("Status: Select Photo..."));
    }
}

void ChangePhotosTest::failedPhotoGivesTheButtonsBack()
{
    answerRequests();
    open();
    // A file with a .jpg name but text content, so it cannot be read as a picture.
    const QString broken = m_dir.filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a photo");
    file.close();
    m_window->photoSlots()->choosePhoto(1, broken);
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    // A photo that cannot be read ends the attempt with the buttons enabled again and the window
    // still open.
    QTRY_VERIFY(button("cmdUpload")->isEnabled());
    QVERIFY(button("cmdCancel")->isEnabled());
    QVERIFY(button("cmdBrowse_1")->isEnabled());
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("lblPhotoStat_1"))->text(),
             QStringLiteral("Status: Cannot read this photo."));
    QVERIFY(m_window);

    m_window->photoSlots()->choosePhoto(1, photo(QStringLiteral("good.jpg")));
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 20000);
    // The failed attempt leaves only its request, with no DONE; the retry requests slot 1 again
    // under the new name.
    QTRY_COMPARE(sent(), bars({"CP_UPLOADPHOTO-1|E5|broken.jpg", "CP_UPLOADPHOTO-1|E5|good.jpg",
                               "CP_UPLOADPHOTO-1-DONE|P1|good.jpg", "CP_NOPHOTO-2|E5|", "CP_NOPHOTO-3|E5|",
                               "CP_NOPHOTO-4|E5|", "CP_PUBLISHLISTING|E5"}));
}

void ChangePhotosTest::closingMidTransferStopsAndPublishes()
{
    answerRequests();
    open();
    m_window->photoSlots()->choosePhoto(1, photo(QStringLiteral("first.jpg")));
    m_window->photoSlots()->choosePhoto(3, photo(QStringLiteral("third.jpg")));
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    auto* status = m_window->findChild<QLabel*>(QStringLiteral("lblPhotoStat_1"));
    // Waiting for this status ensures the photo connection is open before the window is closed.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Status: Uploading Photo..."), 20000);
    QCOMPARE(m_rig->receiver.openConnections(), 1);

    m_window->close(); // the frame's close button
    expectBackAtTheEditWindow();
    // Closing must also drop the photo connection on the receiver's side.
    QTRY_COMPARE(m_rig->receiver.openConnections(), 0);
    // Only the request for slot 1 and the publish go out: neither a DONE nor anything for slot 3.
    QTRY_COMPARE(sent(), bars({"CP_UPLOADPHOTO-1|E5|first.jpg", "CP_PUBLISHLISTING|E5"}));

    // Whatever was still waiting has woken up by the end of the next whole exchange: nothing of the
    // first window's exchange follows its publish.
    m_rig->peer.clearBodies();
    open();
    m_window->photoSlots()->choosePhoto(2, photo(QStringLiteral("again.jpg")));
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 20000);
    // Slot 1 is empty this time, so its NOPHOTO comes first and the upload follows for slot 2.
    QTRY_COMPARE(sent(),
                 bars({"CP_NOPHOTO-1|E5|", "CP_UPLOADPHOTO-2|E5|again.jpg", "CP_UPLOADPHOTO-2-DONE|P2|again.jpg",
                       "CP_NOPHOTO-3|E5|", "CP_NOPHOTO-4|E5|", "CP_PUBLISHLISTING|E5"}));
}

namespace {

// The bitmap one photo connection carried: what lies between the header's last field and the
// trailer "CloseFile" + broken bar (0xA6 on the wire).
QImage arrivedBitmap(const QByteArray& connection)
{
    // "BM" is the signature at the start of a BMP file. A missing signature or trailer returns a
    // null image, which then fails the size checks.
    const qsizetype start = connection.indexOf("BM");
    const QByteArray trailer = QByteArray("CloseFile") + char(0xA6);
    if (start < 0 || !connection.endsWith(trailer)) {
        return {};
    }
    // The bitmap runs from the signature up to the trailer; for a 1,000-byte connection with "BM"
    // at 20 and a 10-byte trailer, 970 bytes are decoded.
    return QImage::fromData(connection.mid(start, connection.size() - start - trailer.size()), "BMP");
}

QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

void ChangePhotosTest::turnedAndSwappedPhotosArriveAsShown()
{
    answerRequests();
    open();
    // 640 x 480, blue with a red top-left corner, turned once to the right; then two small photos,
    // green and yellow, swapped by the keyboard.
    QImage marked = solid(640, 480, Qt::blue);
    // A red 160 x 120 block, one quarter of each side, in the top-left corner.
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            marked.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const QString big = m_dir.filePath(QStringLiteral("marked.jpg"));
    QVERIFY(marked.save(big, "jpeg", 95));
    const QString green = m_dir.filePath(QStringLiteral("green.jpg"));
    const QString yellow = m_dir.filePath(QStringLiteral("yellow.jpg"));
    QVERIFY(solid(40, 30, Qt::green).save(green, "jpeg"));
    QVERIFY(solid(40, 30, Qt::yellow).save(yellow, "jpeg"));
    photos::PhotoSlotsWidget* slots = m_window->photoSlots();
    slots->choosePhoto(1, big);
    slots->choosePhoto(2, green);
    slots->choosePhoto(3, yellow);
    // Ctrl+R on slot 1's Browse button turns that photo, and Ctrl+Right in slot 2's path box swaps
    // slots 2 and 3, so yellow is expected in slot 2 and green in slot 3.
    QTest::keyClick(slots->browseButton(1), Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(slots->pathBox(2), Qt::Key_Right, Qt::ControlModifier);
    QTest::mouseClick(button("cmdUpload"), Qt::LeftButton);

    // The slot numbers as shown, through the usual messages and nothing else.
    QTRY_VERIFY_WITH_TIMEOUT(m_window.isNull(), 40000);
    QTRY_COMPARE(sent(), bars({"CP_UPLOADPHOTO-1|E5|marked.jpg", "CP_UPLOADPHOTO-1-DONE|P1|marked.jpg",
                               "CP_UPLOADPHOTO-2|E5|yellow.jpg", "CP_UPLOADPHOTO-2-DONE|P2|yellow.jpg",
                               "CP_UPLOADPHOTO-3|E5|green.jpg", "CP_UPLOADPHOTO-3-DONE|P3|green.jpg",
                               "CP_NOPHOTO-4|E5|", "CP_PUBLISHLISTING|E5"}));
    const QList<QByteArray>& arrived = m_rig->receiver.connections();
    // Three connections, one per photo in slot order; the header carries the upload id and the
    // slot number.
    QCOMPARE(arrived.size(), 3);
    QVERIFY(arrived[1].startsWith(QByteArray("OpenFile") + char(0xA6) + "P2" + char(0xA6) + "2"));
    QVERIFY(arrived[2].startsWith(QByteArray("OpenFile") + char(0xA6) + "P3" + char(0xA6) + "3"));

    // Turned, the landscape is reduced as a 480 x 640 portrait is: divisor 2.
    const QImage turned = arrivedBitmap(arrived[0]);
    // Turned, the 640 x 480 photo becomes 480 x 640, and the divisor of 2 leaves 240 x 320.
    QCOMPARE(turned.size(), QSize(240, 320));
    // The red corner went from the top left to the top right.
    QVERIFY(qRed(turned.pixel(230, 10)) > 200 && qBlue(turned.pixel(230, 10)) < 60);
    QVERIFY(qBlue(turned.pixel(10, 10)) > 200 && qRed(turned.pixel(10, 10)) < 60);
    QVERIFY(qBlue(turned.pixel(230, 300)) > 200);
    const QImage second = arrivedBitmap(arrived[1]);
    const QImage third = arrivedBitmap(arrived[2]);
    // The 40 x 30 photos arrive at their own size.
    QCOMPARE(second.size(), QSize(40, 30));
    // Yellow has high red and green; green has high green and low red.
    QVERIFY(qRed(second.pixel(20, 15)) > 200 && qGreen(second.pixel(20, 15)) > 200); // yellow
    QVERIFY(qGreen(third.pixel(20, 15)) > 200 && qRed(third.pixel(20, 15)) < 60);    // green
}

void ChangePhotosTest::look()
{
    open();
    m_prompts->chooseNext(photo(QStringLiteral("red car, side.jpg")));
    QTest::mouseClick(button("cmdBrowse_1"), Qt::LeftButton);
    // The preview has to be loaded before the status and the progress are set and the window is
    // captured.
    QTRY_VERIFY(!m_window->photoSlots()->preview(1)->pixmap().isNull());
    m_window->photoSlots()->setPhotoStatus(1, QStringLiteral("Status: Uploading Photo..."));
    m_window->photoSlots()->setUploadProgress(1, 400, 1000);
    // A screenshot is saved only when the environment variable names a directory.
    const QString out = qEnvironmentVariable("HQ_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        QVERIFY(m_window->grab().save(out + QStringLiteral("/changephotos.png")));
    }
    // The longest status text still fits its place.
    m_window->photoSlots()->setPhotoStatus(2, QStringLiteral("Status: Upload failed (no photo server)."));
    // Every caption fits its control.
    for (const QLabel* label : m_window->findChildren<QLabel*>()) {
        // Word-wrapped labels are skipped because their text can break onto more lines instead of
        // overflowing.
        if (!label->text().isEmpty() && !label->wordWrap()) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(label->objectName()));
        }
    }
    // The keyboard walks the slots, then Upload and Cancel.
    QList<QString> order;
    QWidget* widget = m_window->findChild<QLineEdit*>(QStringLiteral("txtPhoto_1"));
    // Four controls in each of four slots plus Upload and Cancel make 18 stops; controls with no
    // focus policy are stepped over, as the keyboard would skip them.
    for (int i = 0; i < 18 && widget; ++i) {
        order << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget && widget->focusPolicy() == Qt::NoFocus) {
            widget = widget->nextInFocusChain();
        }
    }
    QList<QString> expected;
    for (int slot = 1; slot <= 4; ++slot) {
        for (const char* part : {"txtPhoto_%1", "cmdBrowse_%1", "cmdTurnLeft_%1", "cmdTurnRight_%1"}) {
            expected << QString::fromLatin1(part).arg(slot);
        }
    }
    expected << QStringLiteral("cmdUpload") << QStringLiteral("cmdCancel");
    QCOMPARE(order, expected);
}

QTEST_MAIN(ChangePhotosTest)
#include "tst_changephotos.moc"
