/*
 * Checks how images of messages are sized, decoded and replaced by placeholders or error views.
 * Logical sizes are multiplied by the device pixel ratio to get a decode size, which a resized
 * source carries and applies when it decodes. The widget tests hand a layout box to the view and
 * read back its decode size and phase. Network sources point at a local port where no server is
 * expected, so no image arrives.
 */
#include "features/messages/media/data_saving_image.h"
#include "features/messages/media/image_error_view.h"
#include "features/messages/media/optimized_image.h"
#include "features/messages/media/optimized_image_blurhash.h"
#include "features/messages/media/optimized_image_source.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QTest>

#include <cmath>

#include <limits>

using Size = std::pair<std::optional<int>, std::optional<int>>;
// Lets the test table hold optional values, which Qt Test passes from the data slot to the test
// slot by their meta-type.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

class TestOptimizedImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A side is multiplied by the ratio and rounded: 100 at 1.5 gives 150. 10.25 at 2 gives 20.5,
    // which must become 21, where rounding half to even would give 20. A side that is absent,
    // zero, negative, infinite or not a number gives no decode size, and the two sides are judged
    // independently.
    void decode_size_data()
    {
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<std::optional<double>>("height");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<std::optional<int>>("pixelWidth");
        QTest::addColumn<std::optional<int>>("pixelHeight");
        QTest::newRow("width only") << std::optional<double>(100) << std::optional<double>() << 1.5
                                    << std::optional<int>(150) << std::optional<int>();
        QTest::newRow("zero and negative") << std::optional<double>(0) << std::optional<double>(-5) << 2.0
                                           << std::optional<int>() << std::optional<int>();
        QTest::newRow("half away from zero") << std::optional<double>(10.25) << std::optional<double>(3) << 2.0
                                             << std::optional<int>(21) << std::optional<int>(6);
        QTest::newRow("infinite") << std::optional<double>(std::numeric_limits<double>::infinity())
                                  << std::optional<double>(std::nan("")) << 1.0 << std::optional<int>()
                                  << std::optional<int>();
    }
    void decode_size()
    {
        QFETCH(std::optional<double>, width);
        QFETCH(std::optional<double>, height);
        QFETCH(double, ratio);
        QFETCH(std::optional<int>, pixelWidth);
        QFETCH(std::optional<int>, pixelHeight);
        QVERIFY(imageDecodeSize(width, height, ratio) == Size(pixelWidth, pixelHeight));
    }

    void resized_provider()
    {
        const ImageSourcePtr source = OptimizedImageSource::file(QStringLiteral("/tmp/x.png"));
        // With neither side given there is nothing to resize, so the very same source comes back
        // and no wrapper is made.
        QCOMPARE(resizedImageProvider(source, std::nullopt, std::nullopt, 2).get(), source.get());
        const ImageSourcePtr resized = resizedImageProvider(source, 18, 18, 2);
        QVERIFY(resized.get() != source.get());
        // 18 logical pixels at a ratio of 2 are decoded as 36.
        QCOMPARE(resized->decodeWidth, std::optional<int>(36));
        // Fit inside, keep the ratio, never enlarge.
        QCOMPARE(fitDecodeSize(QSize(4000, 3000), 300, 400), QSize(300, 225));
        QCOMPARE(fitDecodeSize(QSize(4000, 3000), std::nullopt, 300), QSize(400, 300));
        QCOMPARE(fitDecodeSize(QSize(20, 10), 300, 300), QSize(20, 10));
    }

    // Only a width of 50 is asked for, at ratio 2, so the 400x200 picture is decoded 100 wide and
    // its height follows to 50. Bytes that are no image give a null image together with an error
    // text.
    void decodes_bytes_at_the_box()
    {
        QImage big(400, 200, QImage::Format_RGB32);
        big.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "PNG");
        const auto source = resizedImageProvider(OptimizedImageSource::memory(png), 50, std::nullopt, 2);
        QCOMPARE(source->decode().size(), QSize(100, 50));
        QString error;
        QVERIFY(OptimizedImageSource::memory("not an image")->decode(&error).isNull());
        QVERIFY(!error.isEmpty());
    }

    void blurhash_validity_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("valid");
        QTest::newRow("real") << "LEHV6nWB2yk8pyo0adR*.7kCMdnj" << true;
        QTest::newRow("five characters") << "LEHV6" << false;
        // Same length as the real hash with only the last character changed, so the alphabet is
        // the sole reason for refusal.
        QTest::newRow("outside the alphabet") << "LEHV6nWB2yk8pyo0adR*.7kCMdn!" << false;
    }
    void blurhash_validity()
    {
        QFETCH(QString, hash);
        QFETCH(bool, valid);
        QCOMPARE(isValidBlurHash(hash), valid);
        // Decoding must agree with the validity check: a null image exactly where the hash is
        // refused.
        QCOMPARE(!decodeBlurHash(hash).isNull(), valid);
    }

    // The status is found by its phrase anywhere in the error text, as the 403 row shows with
    // words on both sides. Without the phrase there is no status, written here as -1, and the icon
    // is the same broken image as for 404.
    void error_view_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("status");
        QTest::newRow("403") << "HttpException: Invalid statusCode: 403, uri = x" << int(ImageErrorView::Icon::Lock)
                             << 403;
        QTest::newRow("404") << "Invalid statusCode: 404" << int(ImageErrorView::Icon::BrokenImage) << 404;
        QTest::newRow("502") << "Invalid statusCode: 502" << int(ImageErrorView::Icon::Error) << 502;
        QTest::newRow("no phrase") << "socket closed" << int(ImageErrorView::Icon::BrokenImage) << -1;
    }
    void error_view()
    {
        QFETCH(QString, error);
        QFETCH(int, icon);
        QFETCH(int, status);
        ImageErrorView view(std::nullopt, error);
        QCOMPARE(int(view.icon()), icon);
        QCOMPARE(view.status().value_or(-1), status);
        QVERIFY(!view.showsBlurHash());
    }

    void placeholders_while_loading()
    {
        // An address nothing answers on: the view stays in its loading look.
        const auto source = OptimizedImageSource::network(QUrl(QStringLiteral("http://127.0.0.1:9/a.png")));
        OptimizedImage plain(source, {});
        // Read straight after construction, before the view has been given a box.
        QCOMPARE(plain.phase(), OptimizedImage::Phase::Placeholder);
        OptimizedImage::Options progressive;
        progressive.thumbnailUrl = QString();
        OptimizedImage withEmptyThumbnail(source, progressive);
        withEmptyThumbnail.resize(100, 100);
        // The view is not shown or placed in a layout, so the test hands it the box itself; the
        // later phases are then polled for.
        withEmptyThumbnail.applyConstraints(QSizeF(100, 100));
        QTRY_VERIFY(withEmptyThumbnail.isReady());
        QTRY_VERIFY(withEmptyThumbnail.phase() != OptimizedImage::Phase::Placeholder);
    }

    // An infinite width, as in a sideways scrolling area, must not reach the decode size. The
    // height is scaled by the view's own pixel ratio, 80 at ratio 1 or 160 at ratio 2, so the test
    // holds on different screens.
    void unbounded_width_decodes_only_the_height()
    {
        const auto source = OptimizedImageSource::network(QUrl(QStringLiteral("http://127.0.0.1:9/b.png")));
        OptimizedImage view(source, {});
        view.applyConstraints(QSizeF(std::numeric_limits<double>::infinity(), 80));
        const int expected = int(std::round(80 * view.devicePixelRatioF()));
        QVERIFY(view.decodeSize() == Size(std::nullopt, expected));
    }
};

ORVANE_TEST_MAIN(TestOptimizedImage)
#include "tst_features_optimized_image.moc"
