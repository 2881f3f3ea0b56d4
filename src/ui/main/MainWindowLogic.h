#pragma once
// The main window's rules that need no screen: its six panes and their help pages, how the split between
// the media items and the export queue may move and collapse, which credentials sheet the selected
// item's destination calls for, which menu items are enabled, the "N Movies" line, which drops are
// movie files, and the genre and content-rating lists of the metadata editors. The widgets only apply
// what these answer.

#include "ui/items/PaneIndex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

class QMimeData;

namespace tavlora {
class Destination;
class MediaItem;
class Preset;
} // namespace tavlora

namespace tavlora::ui {

// --- panes ---
struct Pane {
    int index;
    const char* identifier; // fixed, the tool-bar item's identifier
    const char* title;      // in the "MainWindow" table
    const char* helpAnchor;
    const char* icon; // a named image
};
const std::array<Pane, kPaneCount>& panes();
// The index of a pane identifier (the last match), or -1.
int paneIndexForIdentifier(const QString& identifier);
// The help anchor for the selected tool-bar identifier; empty (the help index) when no pane is selected.
QString smartHelpAnchor(const QString& selectedIdentifier);

// --- the split between the media items (top, subview 0) and the export queue (bottom, subview 1) ---
namespace split {
inline constexpr double kTopMinimum = 219;
inline constexpr double kBottomMinimum = 140;
// The divider cannot come nearer than these to the proposed limits.
inline double constrainMinCoordinate(double proposedMinimum) { return proposedMinimum + kTopMinimum; }
inline double constrainMaxCoordinate(double proposedMaximum) { return proposedMaximum - kBottomMinimum; }
// Which part takes a change of the window's height: the bottom until the top is taller than the minimum,
// then the top. topHeight: nullopt when there is no top part.
bool shouldAdjustSizeOfSubview(int subview, std::optional<double> topHeight);
// The heights of both parts after the window's height changed by delta, following shouldAdjustSizeOfSubview;
// a shrinking top part stops at kTopMinimum and the bottom gives up the rest; neither goes below 0.
std::pair<double, double> resizedHeights(double top, double bottom, double delta);
// Only the top part collapses, and not while the preview covers it.
bool canCollapseSubview(int subview, bool previewShowing);
inline bool shouldCollapseSubview(int subview) { return subview == 0; }
} // namespace split

// --- the selected item's destination ---
enum class CredentialsRequest { None, Server, YouTube };
struct DestinationDecision {
    CredentialsRequest sheet = CredentialsRequest::None;
    std::optional<bool> youTubeMetadata;  // set the item's flag to this, when given
    bool setupYouTubeCategories = false;  // the store has no YouTube categories yet
};
// YouTube asks for the account when it is not signed in (this program signs in through the browser and
// keeps no YouTube password); a server destination asks for a missing user name or password; built-in
// and folder destinations ask nothing and leave the item's flag as it was.
DestinationDecision decideForDestination(const Destination* destination, bool youTubeCategoriesStored,
                                         bool youTubeSignedIn);

// --- menus ---
// "Duplicate Preset": not for the flattening preset; otherwise only when the preset's export component
// has a settings editor; a preset without a stored component keeps it enabled. No preset: disabled.
bool canDuplicatePreset(const Preset* firstSelected);

// --- texts ---
QString mainWindowStatusText(int movieCount);
QStringList genresArray();
QStringList contentRatingsArray();

// --- drops ---
// The local files of a drop that the movie import can take (movies, sound files and pictures, by
// their content type); folders and other files are left out.
QStringList movieFilesInDrop(const QList<QUrl>& urls);

inline bool dropHasMovieFiles(const QList<QUrl>& urls) { return !movieFilesInDrop(urls).isEmpty(); }
// The file panel's filter for the same kinds of files, by their names ("Movies, Sound and Pictures (*.mp4 ...)").
QString importableFilesNameFilter();

} // namespace tavlora::ui
