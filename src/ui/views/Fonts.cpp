/*
 * Picks a font by measuring glyph advances. The given font is tried first, then a fixed list of
 * families. Each candidate is a copy of the starting font with only the family and pitch hints
 * changed, so its size and weight carry over.
 */
#include "ui/views/Fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace tavlora::ui {

bool hasEqualAdvances(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const QString sample = QStringLiteral("iWl.M0 {}_m");
    // The first sample character sets the reference width. A zero or negative advance means
    // nothing could be measured, and the font counts as not monospaced.
    const qreal width = metrics.horizontalAdvance(sample.at(0));
    if (width <= 0)
        return false;
    for (const QChar c : sample)
        if (std::abs(metrics.horizontalAdvance(c) - width) > 0.01)
            return false;
    return true;
}

QFont monospacedFont(const QFont& desktopChoice)
{
    if (hasEqualAdvances(desktopChoice))
        return desktopChoice;
    // DejaVu Sans Mono comes with every Debian desktop (the program's packages install it); the others
    // cover desktops that chose a different set.
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "Courier New"}) {
        QFont candidate = desktopChoice;
        candidate.setFamilies(QStringList{QString::fromLatin1(family)});
        candidate.setStyleHint(QFont::TypeWriter);
        candidate.setFixedPitch(true);
        if (hasEqualAdvances(candidate))
            return candidate;
    }
    return desktopChoice;
}

QFont monospacedFont()
{
    return monospacedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

} // namespace tavlora::ui
