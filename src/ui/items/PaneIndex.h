#pragma once
// The main window's panes by index (0 settings, 1 subtitles, 2 metadata, 3 chapters, 4 tracks, 5 podcast),
// which the item view's pages follow, and the notice of the user's pick.

#include <QString>

namespace tavlora::ui {

inline constexpr int kPaneCount = 6;
inline constexpr int kMetadataPaneIndex = 2;
// Posted by the main window when the user picks a pane, with the index under kPaneIndexKey.
inline const QString kPaneIndexChangedNotification = QStringLiteral("paneIndexChanged");
inline const QString kPaneIndexKey = QStringLiteral("paneIndex");

} // namespace tavlora::ui
