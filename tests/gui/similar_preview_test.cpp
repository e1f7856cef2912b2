/*
 * Tests SimilarPreview, which shows a local picture file beside a thumbnail stored in a catalogue
 * folder under a file number, with a caption under the stored side. The fixture writes two
 * solid-colour JPEG photos, a .jpg that holds text, and thumbnails for files 7 and 8 through
 * ThumbnailStore, and shows the preview at 320 by 160. Checks read the middle pixel of each
 * label's pixmap and compare it with NearColour rather than exactly, since JPEG shifts colours.
 * showPair settles later and signals pairSettled, which the tests wait for before looking.
 */
#include "pictures/PictureFixtures.h"
#include "store/ThumbnailStore.h"
#include "support/Colours.h"
#include "support/TempDir.h"
#include "ui/pictures/SimilarPreview.h"

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

using cdk::test::NearColour;
using cdk::test::TempDir;
using cdk::ui::SimilarPreview;
using namespace Qt::StringLiterals;

namespace {

QImage Filled(QColor colour, QSize size)
{
    // One flat colour over the whole image, so any pixel, scaled or not, tells which picture is
    // shown.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The colour in the middle of what a label shows; invalid when it shows nothing.
QColor Middle(const QLabel *label)
{
    const QImage image = label->pixmap().toImage();
    if (image.isNull())
        return {};
    // For a 320 by 240 pixmap this reads pixel (160, 120).
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A catalogue folder whose thumbnails hold file 7 (blue) and file 8 (red), and a local folder with a
// green and a yellow photo and a file that is no picture.
struct Fixture
{
    TempDir dir;
    // dir is declared first because the paths below are built from it.
    QString catalogue = dir.mkdir(u"catalogue"_s);
    QString green = dir.file(u"green.jpg"_s);
    QString yellow = dir.file(u"yellow.jpg"_s);
    SimilarPreview preview;

    Fixture()
    {
        // One photo is wide and one tall, so fitting into a half is tried in both directions.
        if (!Filled(Qt::green, QSize(400, 300)).save(green, "JPG") ||
            !Filled(Qt::yellow, QSize(300, 400)).save(yellow, "JPG"))
            qFatal("cannot write the photos");
        dir.write(u"notes.jpg"_s, "not a picture");
        cdk::ThumbnailStore(catalogue).write({
            cdk::StoredPicture{7, 1, cdk::test::Encoded(Filled(Qt::blue, QSize(160, 120)), "JPG"), 1, 1},
            cdk::StoredPicture{8, 2, cdk::test::Encoded(Filled(Qt::red, QSize(120, 160)), "JPG"), 2, 2},
        });
        // The fixed size gives each half a known room to fit the pictures into.
        preview.resize(320, 160);
        preview.show();
    }

    QLabel *label(const char *name) { return preview.findChild<QLabel *>(QLatin1String(name)); }
};

} // namespace

class SimilarPreviewTest final : public QObject
{
    Q_OBJECT

private slots:
    void theLocalPictureStandsBesideTheStoredThumbnail_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<qint64>("twin");
        QTest::addColumn<QColor>("localColour"); // invalid: nothing shown
        QTest::addColumn<QColor>("storedColour");
        QTest::addColumn<bool>("fails");
        QTest::newRow("both") << u"green.jpg"_s << qint64(7) << QColor(Qt::green) << QColor(Qt::blue) << false;
        QTest::newRow("other pair") << u"yellow.jpg"_s << qint64(8) << QColor(Qt::yellow) << QColor(Qt::red) << false;
        // A twin without a thumbnail (kept before thumbnails were) shows the local picture alone.
        QTest::newRow("no thumbnail") << u"green.jpg"_s << qint64(9) << QColor(Qt::green) << QColor() << false;
        // A missing file and a file that is no picture both leave the local side empty, keep the
        // stored thumbnail and raise pictureFailed once.
        QTest::newRow("local gone") << u"gone.jpg"_s << qint64(7) << QColor() << QColor(Qt::blue) << true;
        QTest::newRow("local no picture") << u"notes.jpg"_s << qint64(7) << QColor() << QColor(Qt::blue) << true;
    }

    void theLocalPictureStandsBesideTheStoredThumbnail()
    {
        QFETCH(QString, local);
        QFETCH(qint64, twin);
        QFETCH(QColor, localColour);
        QFETCH(QColor, storedColour);
        QFETCH(bool, fails);
        Fixture f;
        QSignalSpy settled(&f.preview, &SimilarPreview::pairSettled);
        QSignalSpy failed(&f.preview, &SimilarPreview::pictureFailed);
        f.preview.showPair(f.dir.file(local), f.catalogue, twin, u"HOLIDAY 2019"_s);
        // QTRY because the pair settles only after showPair has returned.
        QTRY_COMPARE(settled.count(), 1);
        QCOMPARE(Middle(f.label("ImageLocal")).isValid(), localColour.isValid());
        QVERIFY(!localColour.isValid() || NearColour(Middle(f.label("ImageLocal")), localColour));
        QCOMPARE(Middle(f.label("ImageStored")).isValid(), storedColour.isValid());
        QVERIFY(!storedColour.isValid() || NearColour(Middle(f.label("ImageStored")), storedColour));
        QCOMPARE(f.label("LabelStored")->text(), u"HOLIDAY 2019"_s);
        QCOMPARE(failed.count(), fails ? 1 : 0);
        // Each is fitted into its half.
        for (const char *name : {"ImageLocal", "ImageStored"}) {
            const QSize shown = f.label(name)->pixmap().size();
            QVERIFY2(shown.width() <= f.label(name)->width() && shown.height() <= f.label(name)->height(), name);
        }
    }

    // Pairs asked for one after another: the newest is what stays, whatever finished first.
    void theNewestPairWins()
    {
        Fixture f;
        QSignalSpy settled(&f.preview, &SimilarPreview::pairSettled);
        // The second pair is asked for before the first can settle; whatever ends first, the
        // labels must show yellow, red and "B".
        f.preview.showPair(f.green, f.catalogue, 7, u"A"_s);
        f.preview.showPair(f.yellow, f.catalogue, 8, u"B"_s);
        QTRY_VERIFY(!settled.isEmpty());
        QVERIFY(NearColour(Middle(f.label("ImageLocal")), Qt::yellow));
        QVERIFY(NearColour(Middle(f.label("ImageStored")), Qt::red));
        QCOMPARE(f.label("LabelStored")->text(), u"B"_s);
        // clear empties both picture labels.
        f.preview.clear();
        QVERIFY(!Middle(f.label("ImageLocal")).isValid());
        QVERIFY(!Middle(f.label("ImageStored")).isValid());
    }
};

QTEST_MAIN(SimilarPreviewTest)
#include "similar_preview_test.moc"
