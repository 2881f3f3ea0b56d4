// The program's drawn images: every name draws something at any size, HiDPI pixmaps are drawn at device
// pixels rather than scaled up, and template images follow the palette. A sheet of them all, light and
// dark, goes to <build>/tests/ui/screenshots for a look.

#include "ui/images/NamedImages.h"
#include "TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace tavlora::ui;

namespace {

const char* const kNames[] = {
    "turbo264_connected",
    "turbo264_disconnected",
    "qt_32",
    "internet_location",
    "document",
    "LayoutMinimizeTemplate",
    "LayoutMaximizeTemplate",
    "pane_settings",
    "pane_subtitles",
    "pane_metadata",
    "pane_chapters",
    "pane_tracks",
    "pane_podcasts",
    "add",
    "remove",
    "export_queue",
    "clean_queue",
    "log",
    "preview",
    "app_icon",
    "PlayTemplate",
    "PauseTemplate",
    "StepBackwardTemplate",
    "StepForwardTemplate",
    "PosterFrameTemplate",
    "ArtworkTemplate",
    "EnterFullScreenTemplate",
    "configure_32",
    "subs_32",
    "search_subtitles_32",
    "metadata_32",
    "Languages",
    "encoding_32",
    "harddisk_32",
    "world_32",
    "connect_32",
    "ok_32",
    "warning_32",
};

int paintedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

// Whether the glyph is drawn in one colour: it has fully opaque pixels, and all of them are that colour
// (give or take the rounding where antialiased edges overlap).
bool solidIn(const QImage& image, const QColor& color)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int solid = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) < 255)
                continue;
            ++solid;
            if (qAbs(qRed(p) - color.red()) > 2 || qAbs(qGreen(p) - color.green()) > 2
                || qAbs(qBlue(p) - color.blue()) > 2)
                return false;
        }
    return solid > 0;
}

// Sets the text colours of the application palette for the life of the object.
class TextColor {
public:
    TextColor(const QColor& normal, const QColor& disabled) : m_saved(QApplication::palette())
    {
        QPalette p = m_saved;
        p.setColor(QPalette::Active, QPalette::WindowText, normal);
        p.setColor(QPalette::Inactive, QPalette::WindowText, normal);
        p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
        p.setColor(QPalette::Active, QPalette::Text, normal);
        QApplication::setPalette(p);
    }
    ~TextColor() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

} // namespace

TEST(NamedImages, EveryNameDrawsAtOneAndTwoTimesScale)
{
    EXPECT_EQ(namedImageNames().size(), qsizetype(std::size(kNames)));
    for (const char* n : kNames) {
        const QString name = QString::fromLatin1(n);
        const QIcon icon = namedImage(name);
        ASSERT_FALSE(icon.isNull()) << n;
        EXPECT_TRUE(namedImageNames().contains(name)) << n;
        EXPECT_EQ(icon.cacheKey(), namedImage(name).cacheKey()) << n;

        const QPixmap normal = icon.pixmap(QSize(32, 32), 1.0);
        ASSERT_EQ(normal.size(), QSize(32, 32)) << n;
        EXPECT_GT(paintedPixels(normal.toImage()), 32) << n;

        // At twice the pixel ratio the icon is drawn on 64 device pixels, exactly as a 64-pixel icon, so
        // it is as sharp as one and not a 32-pixel picture blown up.
        const QPixmap hidpi = icon.pixmap(QSize(32, 32), 2.0);
        EXPECT_EQ(hidpi.size(), QSize(64, 64)) << n;
        EXPECT_DOUBLE_EQ(hidpi.devicePixelRatio(), 2.0) << n;
        EXPECT_EQ(hidpi.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  icon.pixmap(QSize(64, 64), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << n;

        // Painted straight onto a surface, as delegates do.
        QImage canvas(24, 24, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            icon.paint(&painter, canvas.rect());
        }
        EXPECT_GT(paintedPixels(canvas), 24) << n;
    }
}

TEST(NamedImages, UnknownNamesGiveNoImage)
{
    for (const char* n : {"", "ADD", "pane_unknown", "turbo264"}) {
        EXPECT_TRUE(namedImage(QString::fromLatin1(n)).isNull()) << n;
        EXPECT_FALSE(isTemplateImage(QString::fromLatin1(n))) << n;
    }
}

TEST(NamedImages, TemplatesArePaintedInThePaletteTextColour)
{
    const QColor red(200, 0, 0), blue(0, 0, 200), grey(128, 128, 128);
    for (const char* n : kNames) {
        const QString name = QString::fromLatin1(n);
        const QIcon icon = namedImage(name);
        QImage onRed, onBlue;
        {
            TextColor ink(red, grey);
            onRed = icon.pixmap(QSize(32, 32)).toImage();
            if (isTemplateImage(name)) {
                EXPECT_TRUE(solidIn(onRed, red)) << n;
                EXPECT_TRUE(solidIn(icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage(), grey)) << n;
            }
        }
        {
            TextColor ink(blue, grey);
            onBlue = icon.pixmap(QSize(32, 32)).toImage();
        }
        // Template images follow the palette (a dark theme gets light glyphs); the coloured ones keep
        // their colours.
        EXPECT_EQ(onRed != onBlue, isTemplateImage(name)) << n;
    }
    EXPECT_TRUE(isTemplateImage("add"));
    EXPECT_FALSE(isTemplateImage("app_icon"));
}

// A contact sheet of every image at 16, 24, 32 and 64 pixels, light and dark side by side, in three
// columns of names so it can be looked at whole.
TEST(NamedImages, SheetLightAndDark)
{
    const int sizes[] = {16, 24, 32, 64};
    const int widths[] = {28, 36, 44, 76};
    const int row = 76, themeWidth = 28 + 36 + 44 + 76, gap = 12;
    const int count = int(std::size(kNames));
    const int perColumn = (count + 2) / 3;
    QImage sheet(3 * (2 * themeWidth + gap) - gap, perColumn * row, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int theme = 0; theme < 2; ++theme) {
        const QColor background = theme ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF4, 0xF4, 0xF4);
        TextColor ink(theme ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x1E, 0x1E, 0x1E), QColor(0x88, 0x88, 0x88));
        for (int i = 0; i < count; ++i) {
            const int left = (i / perColumn) * (2 * themeWidth + gap) + theme * themeWidth;
            const int top = (i % perColumn) * row;
            painter.fillRect(QRect(left, top, themeWidth, row), background);
            int x = left;
            for (int col = 0; col < 4; ++col) {
                const int s = sizes[col];
                painter.drawPixmap(QPoint(x + (widths[col] - s) / 2, top + (row - s) / 2),
                                   namedImage(QString::fromLatin1(kNames[i])).pixmap(s, s));
                x += widths[col];
            }
        }
    }
    painter.end();
    EXPECT_TRUE(sheet.save(tavlora::test::screenshotPath(QStringLiteral("named-images"))));
}
