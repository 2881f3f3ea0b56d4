#pragma once
// What the interface tests share for looking at widgets: a fixed look, one dark palette (the light one is
// the style's own), and drawing a widget into an image at a device pixel ratio, saved as a screenshot to look at.

#include "TestSupport.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

namespace tavlora::test {

inline QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(60, 60, 64));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 110, 200));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Light, QColor(90, 90, 94));
    p.setColor(QPalette::Midlight, QColor(75, 75, 79));
    p.setColor(QPalette::Mid, QColor(80, 80, 84));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 124));
    return p;
}

// The same look on every machine, so pictures compare: the Fusion style at a fixed font size, with the
// style's own (light) palette.
inline void useFixedLook()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    QApplication::setFont(font);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// The widget drawn at a pixel ratio, as a screen of that ratio shows it, on `background` (transparent
// when invalid).
inline QImage drawWidget(QWidget& widget, qreal dpr = 1.0, const QColor& background = {})
{
    QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(background.isValid() ? background : QColor(Qt::transparent));
    widget.render(&image);
    return image;
}

// The same, saved as the screenshot `name` for people to look at.
inline QImage saveWidgetScreenshot(QWidget& widget, const QString& name, qreal dpr = 2.0, const QColor& background = {})
{
    const QImage image = drawWidget(widget, dpr, background);
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    return image;
}

} // namespace tavlora::test
