// The shadows' blur: a filled square's edge must fade as a Gaussian of the asked deviation would, the same
// way across and down, without losing or gaining any shade and without tinting the shadow.
#include "toolkit/ImageBlur.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavlora;

namespace {

constexpr int kSide = 120;
const QRect kSquare(30, 30, 60, 60);

QImage blackSquare(QImage::Format format = QImage::Format_ARGB32_Premultiplied)
{
    QImage image(kSide, kSide, format);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(kSquare, Qt::black);
    return image;
}

// The alpha a Gaussian of deviation sigma gives a pixel whose centre lies `inside` pixels within a
// straight edge (negative outside it).
double gaussianEdge(double inside, double sigma)
{
    return 255 * 0.5 * (1 + std::erf(inside / (sigma * std::sqrt(2.0))));
}

} // namespace

TEST(ImageBlur, ASquaresEdgeFadesLikeAGaussianAcrossAndDown)
{
    for (const double sigma : {1.5, 3.0, 6.0}) {
        SCOPED_TRACE(sigma);
        QImage image = blackSquare();
        blurBlackAlpha(image, sigma);

        // Three boxes come within a few per cent of the Gaussian, on the middle row and the middle column.
        const int middle = kSide / 2;
        for (int i = 0; i < middle; ++i) {
            const double expected = gaussianEdge(i - (kSquare.left() - 0.5), sigma);
            EXPECT_NEAR(qAlpha(image.pixel(i, middle)), expected, 16) << "column " << i;
            EXPECT_NEAR(qAlpha(image.pixel(middle, i)), expected, 16) << "row " << i;
        }

        qint64 total = 0;
        bool black = true, mirrored = true;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const QRgb pixel = image.pixel(x, y);
                total += qAlpha(pixel);
                black = black && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
                mirrored = mirrored && pixel == image.pixel(kSide - 1 - x, y) && pixel == image.pixel(x, kSide - 1 - y);
            }
        }
        EXPECT_TRUE(black);
        EXPECT_TRUE(mirrored);
        // The shade is spread, not lost or gained (rounding aside).
        EXPECT_NEAR(double(total), 255.0 * kSquare.width() * kSquare.height(), 0.001 * 255 * 3600);
        // The spread stays within three half widths of the square, the room callers leave for it.
        const int reach = 3 * boxBlurHalfWidth(sigma);
        EXPECT_EQ(qAlpha(image.pixel(kSquare.left() - reach - 1, middle)), 0);
        EXPECT_EQ(qAlpha(image.pixel(middle, kSquare.bottom() + reach + 1)), 0);
    }
}

TEST(ImageBlur, TooSmallADeviationChangesNothingAndOtherFormatsAreConverted)
{
    const QImage square = blackSquare();
    for (const double sigma : {0.0, -2.0, 0.5, std::nan("")}) {
        QImage image = square;
        blurBlackAlpha(image, sigma);
        EXPECT_EQ(image, square) << sigma;
    }
    QImage none;
    blurBlackAlpha(none, 3);
    EXPECT_TRUE(none.isNull());

    // A straight-alpha image is blurred like the premultiplied one, and comes back premultiplied.
    QImage straight = blackSquare(QImage::Format_ARGB32);
    QImage premultiplied = square;
    blurBlackAlpha(straight, 3);
    blurBlackAlpha(premultiplied, 3);
    EXPECT_EQ(straight.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(straight, premultiplied);
}
