#pragma once
// The font of fields that show code-like text (ffmpeg argument lists, exchange summaries), where columns
// must line up. The desktop's "monospace" is not to be trusted for that: fontconfig may resolve it to a
// family that Qt does not report as fixed pitch, or to a proportional fallback when no monospaced family
// is installed. So the font is chosen by measuring: the first candidate whose glyphs all advance by the
// same width wins.
//
// Thread contract: main thread only (font matching needs the application's font database).

#include <QFont>

namespace tavlora::ui {

// Whether every glyph of a sample of narrow, wide and punctuation characters advances by the same width.
bool hasEqualAdvances(const QFont& font);

// desktopChoice when it measures as monospaced, else the first of a few common monospaced families that
// does, at the same size; desktopChoice when none does.
QFont monospacedFont(const QFont& desktopChoice);
// The same, starting from the desktop's fixed-pitch font.
QFont monospacedFont();

} // namespace tavlora::ui
