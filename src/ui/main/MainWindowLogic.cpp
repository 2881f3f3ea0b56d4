/*
 * Answers the main window's questions that need no widgets: the six panes and their help anchors,
 * how the split between the movies (top) and the export queue (bottom) takes a change of height,
 * what the selected item's destination asks for, whether a preset may be duplicated, the status
 * and list texts, and which dropped or offered files the movie import accepts. The two MIME
 * functions share one database, built on first use.
 */
#include "ui/main/MainWindowLogic.h"

#include "model/Destination.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "services/metadata/MetadataHub.h"
#include "platform/core/Localizable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace tavlora::ui {

const std::array<Pane, kPaneCount>& panes()
{
    // Each entry's index equals its position in the array; smartHelpAnchor relies on this when it
    // indexes panes() with the value paneIndexForIdentifier returns.
    static const std::array<Pane, kPaneCount> list{{
        {0, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A01", QT_TRANSLATE_NOOP("MainWindow", "Settings"), "about_settings", "pane_settings"},
        {1, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A02", QT_TRANSLATE_NOOP("MainWindow", "Subtitles"), "about_subtitles", "pane_subtitles"},
        {2, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A03", QT_TRANSLATE_NOOP("MainWindow", "Metadata"), "about_metadata", "pane_metadata"},
        {3, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A04", QT_TRANSLATE_NOOP("MainWindow", "Chapters"), "about_chapters", "pane_chapters"},
        {4, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A05", QT_TRANSLATE_NOOP("MainWindow", "Tracks"), "about_tracks", "pane_tracks"},
        {5, "0E3C6A4B-53B1-4E0C-9D59-6C2F3B8E1A06", QT_TRANSLATE_NOOP("MainWindow", "Podcast"), "about_podcasts", "pane_podcasts"},
    }};
    return list;
}

int paneIndexForIdentifier(const QString& identifier)
{
    // The loop has no break, so when two entries share an identifier the later one wins.
    int found = -1;
    for (const Pane& p : panes())
        if (identifier == QLatin1String(p.identifier))
            found = p.index;
    return found;
}

QString smartHelpAnchor(const QString& selectedIdentifier)
{
    const int index = paneIndexForIdentifier(selectedIdentifier);
    // A negative index means no pane matched, which gives an empty anchor; any other index is used
    // directly as a position in panes().
    return index < 0 ? QString() : QString::fromLatin1(panes()[size_t(index)].helpAnchor);
}

namespace split {

bool shouldAdjustSizeOfSubview(int subview, std::optional<double> topHeight)
{
    // The queue takes the change while there is no top part, or while the top is at or below its
    // minimum. Example: a top of 200 gives true here and false for subview 0.
    if (subview == 1)
        return !topHeight || *topHeight <= kTopMinimum;
    // The movies take the change only once they are taller than kTopMinimum; any subview other
    // than 0 or 1 is always adjusted.
    if (subview == 0)
        return topHeight && *topHeight > kTopMinimum;
    return true;
}

std::pair<double, double> resizedHeights(double top, double bottom, double delta)
{
    // A top at or below its minimum keeps its height, and the bottom alone takes delta, floored at
    // 0.
    if (!shouldAdjustSizeOfSubview(0, top))
        return {top, std::max(0.0, bottom + delta)};
    // The movies give up height only down to their minimum; the queue gives up the rest, so the movies
    // are never squeezed below what their details need.
    const double newTop = std::max(kTopMinimum, top + delta);
    // Example: top 250, bottom 200, delta -50 gives newTop = max(219, 200) = 219, so the bottom
    // becomes 200 - 50 + 31 = 181; the total 400 equals the old 450 plus delta.
    return {newTop, std::max(0.0, bottom + delta - (newTop - top))};
}

bool canCollapseSubview(int subview, bool previewShowing)
{
    return subview == 0 && !previewShowing;
}

} // namespace split

DestinationDecision decideForDestination(const Destination* destination, bool youTubeCategoriesStored,
                                         bool youTubeSignedIn)
{
    // A null destination returns the defaults: no sheet, youTubeMetadata left unset, no category
    // setup.
    DestinationDecision d;
    if (!destination)
        return d;
    // This test comes before the built-in and file checks, so a "youtube" destination always takes
    // this branch whatever its other flags say.
    if (destination->identifier() == QLatin1String("youtube")) {
        d.youTubeMetadata = true;
        d.setupYouTubeCategories = !youTubeCategoriesStored;
        if (!youTubeSignedIn)
            d.sheet = CredentialsRequest::YouTube;
        return d;
    }
    if (destination->isFileDestination() || destination->isBuiltin())
        return d;
    // Server destinations always clear the item's YouTube flag, whether or not they then ask for
    // credentials.
    d.youTubeMetadata = false;
    if (destination->username().isEmpty() || destination->password().isEmpty())
        d.sheet = CredentialsRequest::Server;
    return d;
}

bool canDuplicatePreset(const Preset* preset)
{
    if (!preset)
        return false;
    // The "flattened" preset is refused before its component is looked up.
    if (preset->identifier() == QLatin1String("flattened"))
        return false;
    // Unlike Preset::canDuplicate(), a preset whose component is missing here may still be copied.
    ExportComponent* component = preset->exportComponent(StoreStack::shared());
    return !component || component->hasUserInterface();
}

QString mainWindowStatusText(int movieCount)
{
    // Zero and negative counts both give "No Movies"; 1 gives "1 Movie" and 3 gives "3 Movies".
    if (movieCount <= 0)
        return Localizable::tr("No Movies");
    return QStringLiteral("%1 %2").arg(movieCount).arg(movieCount == 1 ? Localizable::tr("Movie") : Localizable::tr("Movies"));
}

QStringList genresArray()
{
    return metadata::MetadataHub::genreNames();
}

QStringList contentRatingsArray()
{
    // Three translated entries, built afresh on every call.
    return {Localizable::tr("None"), Localizable::tr("Clean"), Localizable::tr("Explicit")};
}

namespace {
// The content types the movie import takes: movies, sound and pictures.
bool isImportableType(const QString& name)
{
    // Besides the three media prefixes, three container types are listed by name because their
    // MIME names do not start with a media prefix.
    return name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/"))
           || name.startsWith(QLatin1String("image/")) || name == QLatin1String("application/x-matroska")
           || name == QLatin1String("application/vnd.rn-realmedia") || name == QLatin1String("application/mxf");
}

const QMimeDatabase& mimeTypes()
{
    // Built once on first use and shared by movieFilesInDrop and importableFilesNameFilter.
    static const QMimeDatabase database;
    return database;
}
} // namespace

QStringList movieFilesInDrop(const QList<QUrl>& urls)
{
    QStringList files;
    for (const QUrl& url : urls) {
        // Remote URLs are skipped before the file system is touched.
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        // The content decides, so a movie without an extension counts and a text file named ".mp4" does not;
        // the name only speaks for content the database cannot tell (a bare stream of some kinds).
        QMimeType type = mimeTypes().mimeTypeForFile(info, QMimeDatabase::MatchContent);
        // isDefault() means the content matched nothing more specific than the generic fallback
        // type, so only then does the file's name get a say.
        if (type.isDefault())
            type = mimeTypes().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        if (isImportableType(type.name()))
            files << path;
    }
    return files;
}

QString importableFilesNameFilter()
{
    QStringList globs;
    for (const QMimeType& type : mimeTypes().allMimeTypes())
        if (isImportableType(type.name()))
            globs += type.globPatterns();
    // Several types share patterns, so duplicates are removed; the sort keeps the filter text in
    // the same order from run to run.
    globs.removeDuplicates();
    globs.sort();
    return Localizable::tr("Movies, Sound and Pictures (%1)").arg(globs.join(QLatin1Char(' ')));
}

} // namespace tavlora::ui
