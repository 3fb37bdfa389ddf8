/*
 * Exercises the photo reduction helpers. reductionFor picks an integer divisor that shrinks a
 * source size to fit 600 by 450. reducePhoto decodes a file, applies the EXIF turn and any extra
 * quarter turns, and shrinks the result by that divisor. preparedFileName builds a flat upload
 * name, and writePreparedPhoto saves an image as a 24-bit bitmap under that name. KeptReduction
 * runs reducePhoto in the background for one chosen file and reduces it again when the file
 * changes on disk. All files are made in one temporary folder shared by the test functions.
 */
#include "photos/core/photoreduction.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <memory>

using namespace hq::photos;
using namespace hq::phototest;

// Each private slot runs as one Qt test function in declaration order, and each _data slot
// supplies the rows of the slot of the same name.
class PhotoReductionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void divisor_data();
    void divisor();
    void preparedName_data();
    void preparedName();
    void preparedNameStaysInTheFolder_data();
    void preparedNameStaysInTheFolder();
    void writtenAsBitmap_data();
    void writtenAsBitmap();
    void unreadablePhotos_data();
    void unreadablePhotos();
    void turnChoosesTheDivisorOfTheShownSides();
    void turnedUprightByExif_data();
    void turnedUprightByExif();
    void fastReductionMatchesAFullDecode();
    void keptReductionFollowsTheFile();
    void olderReductionsAreDiscarded();
    void unwritableTempFolder();

private:
    // Lives as long as the test object, so files written by one function stay on disk for later
    // ones; rows reuse fixed names such as bad.jpg and overwrite them.
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void PhotoReductionTest::initTestCase()
{
    // Test mode points QStandardPaths at test-only locations, so photoTempFolder creates its
    // folder away from the user's real cache.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void PhotoReductionTest::divisor_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QSize>("pixels");

    // The rows show the rule: the smallest divisor from 1 up to 20 whose quotient is at most 600
    // wide and 450 high, and 20 once the search ends, even when that still does not fit, as 13000
    // / 20 = 650 shows. Width and height keep the exact quotient; pixelSize rounds halves up and
    // never gives less than one pixel, so 300.5 becomes 301 and 0.5 becomes 1.
    QTest::newRow("both limits inclusive") << QSize(1200, 900) << 2 << 600.0 << 450.0 << QSize(600, 450);
    QTest::newRow("one pixel too wide") << QSize(601, 400) << 2 << 300.5 << 200.0 << QSize(301, 200);
    QTest::newRow("one pixel too high") << QSize(600, 451) << 2 << 300.0 << 225.5 << QSize(300, 226);
    QTest::newRow("640x480") << QSize(640, 480) << 2 << 320.0 << 240.0 << QSize(320, 240);
    // 1600 / 2 = 800 is too wide, so 3 is chosen, and 1600 / 3 = 533.33 gives 533 pixels.
    QTest::newRow("1600x1200") << QSize(1600, 1200) << 3 << 1600.0 / 3 << 400.0 << QSize(533, 400);
    QTest::newRow("2048x1536") << QSize(2048, 1536) << 4 << 512.0 << 384.0 << QSize(512, 384);
    QTest::newRow("never enlarged") << QSize(400, 300) << 1 << 400.0 << 300.0 << QSize(400, 300);
    QTest::newRow("search ends at 20") << QSize(13000, 100) << 20 << 650.0 << 5.0 << QSize(650, 5);
    QTest::newRow("largest photo") << QSize(12000, 9000) << 20 << 600.0 << 450.0 << QSize(600, 450);
    // Here height decides: 4000 / 8 = 500 is above 450, while 4000 / 9 = 444.4 is not.
    QTest::newRow("tall") << QSize(900, 4000) << 9 << 100.0 << 4000.0 / 9 << QSize(100, 444);
    QTest::newRow("sliver keeps a pixel") << QSize(13000, 10) << 20 << 650.0 << 0.5 << QSize(650, 1);
}

void PhotoReductionTest::divisor()
{
    QFETCH(QSize, source);
    const Reduction reduction = reductionFor(source);
    QTEST(reduction.divisor, "divisor");
    QTEST(reduction.width, "width");
    QTEST(reduction.height, "height");
    QTEST(reduction.pixelSize(), "pixels");
}

void PhotoReductionTest::preparedName_data()
{
    QTest::addColumn<QString>("uploadId");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("uploadName");
    QTest::addColumn<QString>("expected");

    // The name is the cleaned id, the slot in brackets, a dash and the cleaned upload name.
    // Spaces, commas, slashes, backslashes and control characters are dropped from both parts;
    // dots, brackets, accents and other characters are kept.
    QTest::newRow("spaces and commas") << "57" << 3 << "red car, side.jpg"
                                       << "57(3)-redcarside.jpg";
    QTest::newRow("in the id too") << "5 7," << 1 << "a,b c.gif"
                                   << "57(1)-abc.gif";
    QTest::newRow("other characters pass") << "x" << 4 << "é_ü-(1)[2]+.JPEG"
                                           << "x(4)-é_ü-(1)[2]+.JPEG";
    QTest::newRow("folders go") << "9" << 2 << "../../.ssh/authorized_keys"
                                << "9(2)-.....sshauthorized_keys";
    QTest::newRow("backslashes go") << "9" << 2 << "..\\..\\evil.bmp"
                                    << "9(2)-....evil.bmp";
    // Leading dots are stripped from the id, so an id of only dots becomes empty, while dots
    // inside the upload name part stay, as the folder rows show.
    QTest::newRow("leading dots go") << "..." << 1 << "x"
                                     << "(1)-x";
    QTest::newRow("absolute id") << "/etc/" << 1 << "passwd"
                                 << "etc(1)-passwd";
    QTest::newRow("control characters go") << "1" << 1 << QString::fromUtf8("a\nb\x01\tc") << "1(1)-abc";
}

void PhotoReductionTest::preparedName()
{
    QFETCH(QString, uploadId);
    QFETCH(int, slot);
    QFETCH(QString, uploadName);
    QTEST(preparedFileName(uploadId, slot, uploadName), "expected");
}

void PhotoReductionTest::preparedNameStaysInTheFolder_data()
{
    QTest::addColumn<QString>("uploadId");
    QTest::addColumn<QString>("uploadName");
    QTest::newRow("parent") << ".."
                            << "..";
    QTest::newRow("slashes") << "/"
                             << "/";
    QTest::newRow("dots and spaces") << " . "
                                     << " . ";
    // 5000 characters checks that the result is cut to the 120-character limit asserted below.
    QTest::newRow("long") << "1" << QString(5000, u'a');
    QTest::newRow("nul") << "1" << QString(QChar(0));
}

void PhotoReductionTest::preparedNameStaysInTheFolder()
{
    QFETCH(QString, uploadId);
    QFETCH(QString, uploadName);
    // Degenerate inputs must still give a usable name: not empty, not starting with a dot, at most
    // 120 characters long, and written straight into the target folder.
    const QString name = preparedFileName(uploadId, 1, uploadName);
    QVERIFY(!name.isEmpty());
    QVERIFY(!name.startsWith(u'.'));
    QVERIFY(name.size() <= 120);
    QString error;
    const QString written = writePreparedPhoto(makePicture(4, 3), m_dir.path(), name, &error);
    QVERIFY2(!written.isEmpty(), qPrintable(error));
    // Comparing absolute folders shows that no separator or dot sequence in the name moved the
    // file out of the folder.
    QCOMPARE(QFileInfo(written).absolutePath(), QFileInfo(m_dir.path()).absoluteFilePath());
}

void PhotoReductionTest::writtenAsBitmap_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("prepared");
    // 640 x 480 halves to 320 x 240, 1600 x 1200 takes divisor 3 as in the divisor table, and 40 x
    // 30 already fits and keeps its size.
    QTest::newRow("gif") << "gif" << QSize(640, 480) << QSize(320, 240);
    QTest::newRow("jpeg") << "jpeg" << QSize(1600, 1200) << QSize(533, 400);
    QTest::newRow("small bmp") << "bmp" << QSize(40, 30) << QSize(40, 30);
}

void PhotoReductionTest::writtenAsBitmap()
{
    QFETCH(QString, format);
    QFETCH(QSize, source);
    QFETCH(QSize, prepared);
    const QString original = path(QStringLiteral("photo.") + format);
    const QImage picture = makePicture(source.width(), source.height());
    // GIF is written through the writeGif helper; the other formats use QImage::save with the
    // format name.
    if (format == u"gif") {
        QVERIFY(writeGif(picture, original));
    } else {
        QVERIFY(picture.save(original, qPrintable(format)));
    }

    const ReducedPhoto photo = reducePhoto(original);
    QVERIFY2(photo.isValid(), qPrintable(photo.error));
    QCOMPARE(photo.sourceSize, source);
    QCOMPARE(photo.image.size(), prepared);

    QString error;
    // The name ends in .jpg, yet the bytes checked below must be a bitmap, so the file format
    // comes from writePreparedPhoto and not from the suffix.
    const QString written =
        writePreparedPhoto(photo.image, m_dir.path(), QStringLiteral("57(3)-redcarside.jpg"), &error);
    QCOMPARE(written, m_dir.filePath(QStringLiteral("57(3)-redcarside.jpg")));
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A BMP file starts with BM, and offset 28 holds the bits per pixel of its 40-byte info
    // header, which must be 24.
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    QCOMPARE(int(quint8(bytes.at(28))), 24);
    // Each 24-bit row is padded to a multiple of four bytes and the rows follow a 54-byte header;
    // for 533 pixels, 533 * 3 = 1599 pads to 1600, giving 54 + 1600 * 400 = 640054 bytes.
    const int stride = (prepared.width() * 3 + 3) / 4 * 4;
    QCOMPARE(bytes.size(), 54 + stride * prepared.height());
    QImageReader reader(written);
    // Deciding by content ignores the .jpg suffix, so the reader reports the real format.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(reader.format(), QByteArray("bmp"));
}

void PhotoReductionTest::unreadablePhotos_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("this is not a photo\n");
    QTest::newRow("empty") << QByteArray();
    // Ten bytes, as the row name says, a JPEG cut short before any image data.
    QTest::newRow("truncated jpeg") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
    // <missing> is a marker the test function checks for: no file is written for this row.
    QTest::newRow("missing") << QByteArray("<missing>");
}

void PhotoReductionTest::unreadablePhotos()
{
    QFETCH(QByteArray, content);
    const QString file = path(QStringLiteral("bad.jpg"));
    // Removed first so that a file left by an earlier row cannot be found in the missing case.
    QFile::remove(file);
    if (content != "<missing>") {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    const ReducedPhoto photo = reducePhoto(file);
    // Each unreadable case must come back as an invalid photo that also carries an error text.
    QVERIFY(!photo.isValid());
    QVERIFY(!photo.error.isEmpty());
}

void PhotoReductionTest::turnChoosesTheDivisorOfTheShownSides()
{
    // 600 x 450 fits as it is; turned, 450 x 600 is too high and takes divisor 2.
    const QString file = path(QStringLiteral("landscape.bmp"));
    QVERIFY(makePicture(600, 450).save(file, "bmp"));
    QCOMPARE(reducePhoto(file).image.size(), QSize(600, 450));
    QCOMPARE(reducePhoto(file, 1).image.size(), QSize(225, 300));
    // Three quarter turns left land where one right does, so turns count modulo four and may be
    // negative.
    QCOMPARE(reducePhoto(file, -3).image.size(), QSize(225, 300));
    // A half turn keeps width and height, so the photo still fits with divisor 1.
    QCOMPARE(reducePhoto(file, 2).image.size(), QSize(600, 450));
}

void PhotoReductionTest::turnedUprightByExif_data()
{
    // The member's quarter turns clockwise, after the EXIF one; then the reduction rule as ever.
    QTest::addColumn<int>("turns");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("red");
    QTest::addColumn<QPoint>("blue");
    // Shown upright, the photo is 400 x 800, and divisor 2 gives 200 x 400; after an odd number of
    // extra turns it is 800 x 400, and divisor 2 gives 400 x 200. Five right turns equal one. The
    // sample points lie 20 pixels in from an edge, centred on the other side.
    QTest::newRow("upright by EXIF alone") << 0 << QSize(200, 400) << QPoint(100, 20) << QPoint(100, 380);
    QTest::newRow("then right") << 1 << QSize(400, 200) << QPoint(380, 100) << QPoint(20, 100);
    QTest::newRow("then left") << -1 << QSize(400, 200) << QPoint(20, 100) << QPoint(380, 100);
    QTest::newRow("then half") << 2 << QSize(200, 400) << QPoint(100, 380) << QPoint(100, 20);
    QTest::newRow("then five right") << 5 << QSize(400, 200) << QPoint(380, 100) << QPoint(20, 100);
}

void PhotoReductionTest::turnedUprightByExif()
{
    QFETCH(int, turns);
    QFETCH(QSize, size);
    QFETCH(QPoint, red);
    QFETCH(QPoint, blue);
    // Stored 800 x 400, left half red, right half blue; the camera was turned a quarter clockwise.
    QImage stored(800, 400, QImage::Format_RGB32);
    // The blue fill is then painted red over its left 400 columns.
    stored.fill(Qt::blue);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            stored.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    const QString file = path(QStringLiteral("turned.jpg"));
    QImageWriter writer(file, "jpeg");
    // The writer stores the pixels unturned and records a quarter clockwise turn for readers to
    // apply.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(stored));

    const ReducedPhoto photo = reducePhoto(file, turns);
    QVERIFY2(photo.isValid(), qPrintable(photo.error));
    // sourceSize is the size after the EXIF turn but before the caller's turns, so it is 400 x 800
    // in every row.
    QCOMPARE(photo.sourceSize, QSize(400, 800));
    QCOMPARE(photo.image.size(), size); // divisor 2 of the size as shown
    // Upright by EXIF, the red left half is the top half; the member's turn moves it on.
    QVERIFY(qRed(photo.image.pixel(red)) > 200 && qBlue(photo.image.pixel(red)) < 60);
    QVERIFY(qBlue(photo.image.pixel(blue)) > 200 && qRed(photo.image.pixel(blue)) < 60);
}

void PhotoReductionTest::fastReductionMatchesAFullDecode()
{
    const QString file = path(QStringLiteral("large.jpg"));
    // 3000 x 2250 takes divisor 5: 3000 / 4 = 750 is too wide, while 3000 / 5 = 600 and 2250 / 5 =
    // 450 fit exactly.
    QVERIFY(writeJpeg(makePicture(3000, 2250), file, 92));

    const ReducedPhoto fast = reducePhoto(file);
    QVERIFY2(fast.isValid(), qPrintable(fast.error));
    QCOMPARE(fast.image.size(), QSize(600, 450));

    // The reference decodes the whole file, scales it smoothly to the same size and converts it to
    // 32-bit RGB, so its scan lines can be read as QRgb values like the reduced image.
    const QImage full = QImage(file)
                            .scaled(600, 450, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 450; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(fast.image.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(full.constScanLine(y));
        for (int x = 0; x < 600; ++x) {
            // Every red, green and blue difference adds to the mean over 600 * 450 * 3 values and
            // can raise the single worst difference.
            for (const int d : {std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                std::abs(qBlue(a[x]) - qBlue(b[x]))}) {
                total += d;
                worst = std::max(worst, d);
            }
        }
    }
    const double mean = total / (600.0 * 450 * 3);
    // The mean must stay below 3 of 255 levels, while a single channel may differ by up to 95.
    QVERIFY2(mean < 3.0, qPrintable(QStringLiteral("mean difference %1").arg(mean)));
    QVERIFY2(worst < 96, qPrintable(QStringLiteral("worst difference %1").arg(worst)));
}

void PhotoReductionTest::keptReductionFollowsTheFile()
{
    const QString file = path(QStringLiteral("kept.jpg"));
    QVERIFY(writeJpeg(makePicture(1200, 900), file));
    // KeptReduction reduces the chosen file in the background and emits reduced when it is done;
    // result returns a future of its current reduction.
    KeptReduction kept;
    QSignalSpy ready(&kept, &KeptReduction::reduced);
    kept.choose(file);
    // QTRY_COMPARE runs the event loop until the signal is counted or the default timeout passes.
    QTRY_COMPARE(ready.size(), 1);
    QFuture<ReducedPhoto> first = kept.result();
    QVERIFY(first.isFinished());
    QCOMPARE(first.result().image.size(), QSize(600, 450));

    // Changed on disk since it was chosen: reduced again.
    QFile::remove(file);
    QVERIFY(writeJpeg(makePicture(640, 480), file));
    QFile touched(file);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // Setting the time a minute ahead makes it differ from the first write even if both writes
    // fall within the same second.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    QFuture<ReducedPhoto> second = kept.result();
    second.waitForFinished();
    // 640 x 480 halves to 320 x 240, so this size shows that the new content was reduced and the
    // earlier 600 x 450 was not returned.
    QCOMPARE(second.result().image.size(), QSize(320, 240));

    QFile::remove(file);
    QFuture<ReducedPhoto> gone = kept.result();
    gone.waitForFinished();
    // Once the file is gone from disk, the result is invalid instead of the earlier reduction.
    QVERIFY(!gone.result().isValid());

    kept.choose(QString());
    // After an empty path, the future's result is an invalid photo; result() waits for the future
    // before reading it.
    QVERIFY(!kept.result().result().isValid());
}

void PhotoReductionTest::olderReductionsAreDiscarded()
{
    // Eight bitmaps chosen at once in four slots; two of the slots then go, as their window does.
    QTemporaryDir dir;
    QStringList bitmaps;
    for (int i = 0; i < 8; ++i) {
        // Widths step by 8 from 3000 to 3056, so a result's sourceSize tells which bitmap it came
        // from.
        QImage picture(3000 + 8 * i, 2000, QImage::Format_RGB32);
        picture.fill(QColor(20 * i, 90, 160));
        bitmaps << dir.filePath(QStringLiteral("big%1.bmp").arg(i));
        QVERIFY(picture.save(bitmaps.last(), "BMP"));
    }
    // The full-decode counters are reset so that only decodes from this test are counted.
    resetFullDecodeCounts();
    std::array<std::unique_ptr<KeptReduction>, 4> kept;
    std::array<std::unique_ptr<QSignalSpy>, 4> ready;
    for (size_t slot = 0; slot < kept.size(); ++slot) {
        kept[slot] = std::make_unique<KeptReduction>();
        ready[slot] = std::make_unique<QSignalSpy>(kept[slot].get(), &KeptReduction::reduced);
    }
    for (int i = 0; i < 8; ++i) {
        // Slot i % 4 receives bitmaps i and then i + 4, so the second choice of each slot replaces
        // the first.
        kept[size_t(i % 4)]->choose(bitmaps[i]);
    }
    // Slots 2 and 3 are destroyed while their work is pending; the counts below allow them no
    // decode of their own.
    kept[2].reset();
    kept[3].reset();

    for (size_t slot = 0; slot < 2; ++slot) {
        QTRY_COMPARE_WITH_TIMEOUT(ready[slot]->size(), 1, 20000);
        // The signal's first argument carries the ReducedPhoto, read back through QVariant.
        const auto photo = ready[slot]->at(0).at(0).value<ReducedPhoto>();
        QVERIFY(photo.isValid());
        // The latest choice of the slot: the earlier one gave nothing.
        QCOMPARE(photo.sourceSize, QSize(3000 + 8 * int(slot + 4), 2000));
    }
    // After all background work ends, pending events are processed so that any late second reduced
    // signal would be counted before the sizes are checked.
    QVERIFY(waitForReductions(20000));
    QCoreApplication::processEvents();
    QCOMPARE(ready[0]->size(), 1);
    QCOMPARE(ready[1]->size(), 1);
    // Only the two wanted photos were decoded, besides at most one that began before the later
    // choices were made; and never two at once.
    const FullDecodeCounts counts = fullDecodeCounts();
    // started counts the decodes that began, and peak the most that ran together; a peak of 1
    // shows they ran one after another.
    QVERIFY2(counts.started >= 2 && counts.started <= 3, qPrintable(QString::number(counts.started)));
    QCOMPARE(counts.peak, 1);
}

void PhotoReductionTest::unwritableTempFolder()
{
    // A cache "folder" that is a file cannot hold the temp folder.
    const QString blocker = path(QStringLiteral("cache-is-a-file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // Test mode redirects the cache location, so it is switched off for XDG_CACHE_HOME to take
    // effect.
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_CACHE_HOME", blocker.toLocal8Bit());
    const QString folder = photoTempFolder();
    // The environment and test mode are restored before the check, because a failing QVERIFY
    // returns at once and would skip the restore.
    qputenv("XDG_CACHE_HOME", saved);
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(folder.isEmpty());

    const QString good = photoTempFolder();
    // With test mode back on, the folder is created and its path ends in a temp subfolder with a
    // trailing slash.
    QVERIFY(good.endsWith(QStringLiteral("/temp/")));
    QVERIFY(QFileInfo(good).isDir());

    QString error;
    // A target folder that is a plain file makes the write fail with an empty path and an error
    // text.
    QVERIFY(writePreparedPhoto(makePicture(4, 3), blocker, QStringLiteral("x.bmp"), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(PhotoReductionTest)
#include "tst_photoreduction.moc"
