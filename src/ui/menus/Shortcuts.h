#pragma once
// Standard keys with a fallback. Qt takes standard keys from the platform theme, and some platforms give
// none for a key (Preferences and Full Screen on most Linux desktops, every key on the offscreen platform):
// there the program uses the key that desktop programs commonly use for it.
//
// Thread contract: main thread only.

#include <QKeySequence>
#include <QList>

namespace tavlora::ui {

inline QList<QKeySequence> standardShortcuts(QKeySequence::StandardKey key, const QKeySequence& fallback)
{
    const QList<QKeySequence> platform = QKeySequence::keyBindings(key);
    return platform.isEmpty() ? QList<QKeySequence>{fallback} : platform;
}

} // namespace tavlora::ui
