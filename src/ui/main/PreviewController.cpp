/*
 * Runs the main window's movie preview for one media item at a time. The constructor makes the
 * controller bar and wires its buttons and pop-ups; previewMediaItem builds a view and player,
 * hands the view to the window, opens the item's movie asynchronously and starts playing once it
 * reports loaded. The item, its chapters and its subtitles are kept as URIs and looked up again
 * through the store context on each use, so deleted objects give null and the actions do nothing.
 * removePreviewMovie undoes all of this and must run before another preview begins.
 */
#include "ui/main/PreviewController.h"

#include "app/UserInterface.h"
#include "model/ChapterObject.h"
#include "model/MediaItem.h"
#include "model/SubtitleObject.h"
#include "platform/core/Localizable.h"
#include "platform/movie/Movie.h"
#include "toolkit/movie/MovieExtras.h"
#include "ui/main/MainWindow.h"
#include "ui/models/ArrayController.h"
#include "ui/preview/MovieControllerBar.h"
#include "ui/preview/MoviePlayer.h"
#include "ui/preview/PreviewView.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace tavlora::ui {

namespace {

// The poster frame is taken at up to 480 x 360; the views draw it as their highlighted thumbnail, as they
// draw the frames ffmpeg makes.
constexpr QSizeF kPosterGrabBound(480, 360);

} // namespace

PreviewController::PreviewController(MainWindow& window) : QObject(&window), m_window(window)
{
    // The bar lives as long as the controller and is reused by every preview; only its movie view
    // changes.
    m_bar = new MovieControllerBar(&window);
    m_bar->setObjectName(QStringLiteral("movieControllerView"));
    m_window.setMovieControllerBar(m_bar);
    connect(m_bar, &MovieControllerBar::posterFrameRequested, this, &PreviewController::addPosterFrameForPreviewMovie);
    connect(m_bar, &MovieControllerBar::artworkRequested, this, &PreviewController::addArtworkFromPreviewMovie);
    connect(m_bar, &MovieControllerBar::fullscreenRequested, this, &PreviewController::enterFullscreen);
    connect(m_bar->chapterPopUp(), &QComboBox::activated, this, [this](int index) {
        // Entry 0 is the pop-up's title.
        if (index > 0)
            jumpToChapter(index - 1);
        const QSignalBlocker block(m_bar->chapterPopUp());
        // The blocker keeps the reset to the title entry from emitting index signals, so the
        // pop-up always shows "Chapters" again.
        m_bar->chapterPopUp()->setCurrentIndex(0);
    });
    connect(m_bar->subtitlePopUp(), &QComboBox::activated, this, [this](int index) {
        // Picks made while fillPopUps rebuilds the list are ignored.
        if (m_fillingPopUps)
            return;
        // The entry's data is its tag: 0 for the sync tool, otherwise one more than the subtitle's
        // position in m_subtitleURIs.
        changeSubtitleForPreviewMovie(m_bar->subtitlePopUp()->itemData(index).toInt());
    });
}

PreviewController::~PreviewController()
{
    // The observations go first so no notification reaches a half-destroyed controller.
    m_loadStateToken.reset();
    m_storeToken.reset();
    if (m_player)
        m_player->setMovie(nullptr);
    // In full screen the view is a window of its own, which the main window would not take with it.
    if (m_view && m_view->isFullscreen())
        delete m_view.data();
}

// --- showing and removing ---------------------------------------------------------------------------

void PreviewController::previewMovieForMediaItemWithURI(const QUrl& uri)
{
    // Nothing happens when there is no context or the URI resolves to no live item.
    store::ManagedObjectContext* context = m_window.mediaItemsArrayController()->model()->context();
    auto* item = context ? context->liveObjectWithURI<MediaItem>(uri) : nullptr;
    if (!item)
        return;
    previewMediaItem(item);
}

void PreviewController::previewMediaItem(MediaItem* item)
{
    if (!item)
        return;
    // A new preview takes the place of the one showing: its movie and observation go first.
    if (m_view)
        removePreviewMovie();

    auto* view = new PreviewView(nullptr);
    view->setObjectName(QStringLiteral("previewMovieView"));
    auto* player = new MoviePlayer(view);
    view->setPlayer(player);
    view->setRenderingSubtitles(m_renderingSubtitles);
    connect(view, &PreviewView::closeRequested, this, &PreviewController::removePreviewMovie);
    m_view = view;
    m_player = player;
    // The view was made without a parent; from here the main window holds it.
    m_window.setPreviewWidget(view); // hides the button bar, shows the controller bar
    m_bar->setMovieView(player);
    view->setFocus(Qt::OtherFocusReason);

    // The URI is set before fillPopUps, which reads the item back through previewedItem.
    m_itemURI = item->objectID().uriRepresentation();
    m_window.mediaItemsArrayController()->selectOnly(item);
    fillPopUps();
    // Chapters and subtitles added, renamed or removed while the preview shows appear in its pop-ups.
    m_storeToken = NotificationCenter::defaultCenter().addObserver(
        store::kContextObjectsDidChangeNotification, item->managedObjectContext(), [this](const Notification& n) {
            if (touchesPopUps(n.userInfo))
                QMetaObject::invokeMethod(this, [this] { fillPopUps(); }, Qt::QueuedConnection);
        });

    Error error;
    // The movie opens asynchronously; until it reports loaded, the player has no movie and every
    // action and time accessor returns early.
    m_movie = Movie::movieWithFileAsync(item->infile(), &error);
    if (!m_movie)
        return; // the player stays empty, as for any file that cannot be opened
    m_loadStateToken = NotificationCenter::defaultCenter().addObserver(
        kMovieLoadStateDidChangeNotification, m_movie.get(), [this](const Notification&) { handleLoadStateChanged(); });
    // Called once directly, in case the movie is already loaded before the observer could fire.
    handleLoadStateChanged();
}

void PreviewController::handleLoadStateChanged()
{
    if (!m_movie)
        return;
    const MovieLoadState state = m_movie->loadState();
    if (state == MovieLoadState::Error) {
        const Error error = m_movie->loadError();
        // After an error no further load states are handled; the error is shown only when a user
        // interface is set.
        m_loadStateToken.reset();
        if (m_ui)
            m_ui->presentLoadError(error);
        return;
    }
    // A movie that reports loaded again after the player has it is not given to it again.
    if (int(state) >= int(MovieLoadState::Loaded) && m_player && !m_player->movie())
        startPlaying();
}

void PreviewController::startPlaying()
{
    Movie& movie = *m_movie;
    // The movie's own subtitle tracks are removed before the player gets it; the item then decides
    // how its subtitles are rendered.
    removeSubtitleTracks(movie);
    removePerianSubtitleTracks(movie);
    // Every preview starts from the beginning, whatever time the movie was left at.
    movie.setCurrentTime(MovieTime::zero());
    if (MediaItem* item = previewedItem())
        item->handleSubtitleRenderingForPreviewMovie(m_movie);
    m_player->setAutoplay(true);
    m_player->setMovie(m_movie);
}

void PreviewController::removePreviewMovie()
{
    // The observations go with the preview: left in place, every preview would add them for good.
    m_loadStateToken.reset();
    m_storeToken.reset();
    if (m_player) {
        m_player->pause();
        m_player->setMovie(nullptr);
    }
    if (m_view && m_view->isFullscreen())
        m_view->leaveFullscreen();
    m_bar->setMovieView(nullptr);
    m_movie.reset();
    m_itemURI.clear();
    // With the URI lists cleared, pop-up actions that arrive late find nothing to act on.
    m_subtitleURIs.clear();
    m_chapterURIs.clear();
    m_view = nullptr;
    m_player = nullptr;
    m_window.setPreviewWidget(nullptr); // deletes the view and its player; the button bar comes back
}

MoviePlayer* PreviewController::player() const
{
    return m_player;
}

PreviewView* PreviewController::view() const
{
    return m_view;
}

bool PreviewController::isShowing() const
{
    // Showing means a view exists; the movie may still be loading or may have failed to open.
    return m_view != nullptr;
}

void PreviewController::enterFullscreen()
{
    if (m_view && !m_view->isFullscreen())
        m_view->enterFullscreen();
}

MediaItem* PreviewController::previewedItem() const
{
    if (m_itemURI.isEmpty())
        return nullptr;
    store::ManagedObjectContext* context = m_window.mediaItemsArrayController()->model()->context();
    // Null after removePreviewMovie, or once the previewed item has been deleted from the store.
    return context ? context->liveObjectWithURI<MediaItem>(m_itemURI) : nullptr;
}

// --- the pop-ups of the controller bar --------------------------------------------------------------

bool PreviewController::touchesPopUps(const QVariantMap& userInfo)
{
    // Only chapter and subtitle changes trigger a refill; other entities changing in the same save
    // do not.
    return std::ranges::any_of(store::changedObjectIDs(userInfo), [](const store::ManagedObjectID& id) {
        const QString& entity = id.entityName();
        return entity == QLatin1String(ChapterObject::kEntityName) || entity == QLatin1String(SubtitleObject::kEntityName);
    });
}

void PreviewController::fillPopUps()
{
    if (!m_view)
        return;
    m_fillingPopUps = true;
    MediaItem* item = previewedItem();

    QComboBox* chapters = m_bar->chapterPopUp();
    // Chapter entry i + 1 matches m_chapterURIs[i]; entry 0 is the title, which jumpToChapter's
    // caller skips.
    chapters->clear();
    m_chapterURIs.clear();
    chapters->addItem(Localizable::tr("Chapters"));
    if (item)
        for (const ChapterObject* c : ChapterObject::sortedByStartTime(item->chapters())) {
            chapters->addItem(c->title());
            m_chapterURIs << c->objectID().uriRepresentation();
        }
    // A pop-up holding only its title is disabled.
    chapters->setEnabled(!m_chapterURIs.isEmpty());

    QComboBox* subtitles = m_bar->subtitlePopUp();
    subtitles->clear();
    m_subtitleURIs.clear();
    // The sync tool's entry only where there is a tool to open.
    if (m_toggleSyncTool)
        subtitles->addItem(Localizable::tr("Subtitle Sync…"), 0);
    int enabledIndex = -1;
    if (item)
        for (const SubtitleObject* s : item->subtitles()) {
            m_subtitleURIs << s->objectID().uriRepresentation();
            // The tag is the subtitle's 1-based position in m_subtitleURIs, counted after the
            // append.
            const int tag = int(m_subtitleURIs.size());
            const QString name = s->languageName().isEmpty() ? s->languageTwoCharCode() : s->languageName();
            subtitles->addItem(name, tag);
            if (s->isEnabled() && enabledIndex < 0)
                enabledIndex = subtitles->count() - 1;
        }
    // The first enabled subtitle is chosen, else the first entry, else nothing. Example: sync
    // tool, then A, then B with only B enabled gives index 2.
    subtitles->setCurrentIndex(enabledIndex >= 0 ? enabledIndex : (subtitles->count() > 0 ? 0 : -1));
    // A pop-up with only the sync tool entry is disabled, so the tool cannot be opened from it.
    subtitles->setEnabled(!m_subtitleURIs.isEmpty());
    m_fillingPopUps = false;
}

// --- actions ----------------------------------------------------------------------------------------

void PreviewController::addPosterFrameForPreviewMovie()
{
    // The previewed item, not the selected one: the selection can move while the preview covers the list,
    // and another item must not get this movie's picture or the movie itself.
    MediaItem* item = previewedItem();
    // The player must already have the movie, so a picture is never grabbed from a movie still
    // loading.
    if (!item || !m_movie || !m_player || !m_player->movie())
        return;
    const MovieTime now = m_player->currentTime();
    // The movie's poster time is set as well, so the movie given to the item below carries the
    // chosen frame.
    m_movie->setPosterTime(now);
    const QImage frame = frameImageAtTime(*m_movie, now, kPosterGrabBound, false);
    item->setValueForKey(frame, QStringLiteral("previewImage"));
    item->posterFrameTimeInSeconds = float(now.seconds()); // 0 for a time without scale
    item->setMovie(m_movie);
}

void PreviewController::addArtworkFromPreviewMovie()
{
    MediaItem* item = previewedItem();
    if (!item || !m_movie || !m_player || !m_player->movie())
        return;
    const QSizeF natural = m_movie->naturalSize();
    // The artwork is grabbed at the movie's natural size; a movie without one falls back to the
    // poster bound.
    const QImage frame = frameImageAtTime(*m_movie, m_player->currentTime(), natural.isEmpty() ? kPosterGrabBound : natural, false);
    item->setValueForKey(frame, QStringLiteral("mdArtwork"));
}

void PreviewController::jumpToChapter(int index)
{
    if (!m_player || !m_player->movie() || index < 0 || index >= m_chapterURIs.size())
        return;
    store::ManagedObjectContext* context = m_window.mediaItemsArrayController()->model()->context();
    auto* chapter = context ? context->liveObjectWithURI<ChapterObject>(m_chapterURIs.at(index)) : nullptr;
    if (!chapter)
        return;
    // A chapter without a start time jumps to the beginning.
    m_player->setCurrentTime(chapter->hasStartTime() ? chapter->startTime() : MovieTime::zero());
}

void PreviewController::changeSubtitleForPreviewMovie(int tag)
{
    if (!m_movie)
        return;
    if (tag == 0) {
        if (m_toggleSyncTool)
            m_toggleSyncTool();
        // Choosing the sync tool entry never changes the subtitle; the refill puts the enabled
        // track's entry back.
        fillPopUps(); // the pop-up shows the enabled track again, not the tool's entry
        return;
    }
    // Tags outside 1 to the number of listed subtitles are ignored.
    if (tag < 1 || tag > m_subtitleURIs.size())
        return;
    store::ManagedObjectContext* context = m_window.mediaItemsArrayController()->model()->context();
    auto* subtitle = context ? context->liveObjectWithURI<SubtitleObject>(m_subtitleURIs.at(tag - 1)) : nullptr;
    // The subtitle's own item is used, which re-renders that item's subtitles in the preview
    // movie.
    MediaItem* item = subtitle ? subtitle->mediaItem() : nullptr;
    if (!item)
        return;
    subtitle->setEnabled(true);
    item->handleSubtitleRenderingForPreviewMovie(m_movie);
}

bool PreviewController::nudgePreviewSubtitleTrack(int direction)
{
    if (!m_movie || !m_player || !m_player->movie())
        return false;
    // Returns false, changing nothing, while no movie is playing.
    return tavlora::nudgePreviewSubtitleTrack(*m_movie, direction);
}

// --- times ------------------------------------------------------------------------------------------

std::shared_ptr<Movie> PreviewController::previewMovie() const
{
    // Null until loading completes, even when a movie has been opened.
    return m_player ? m_player->movie() : nullptr;
}

long PreviewController::previewMovieDuration() const
{
    // Only the low 32 bits of the duration's value are kept, read as a signed number; without a
    // movie the result is 0.
    return m_player && m_player->movie() ? long(qint32(m_player->duration().value & 0xffffffff)) : 0;
}

long PreviewController::previewMovieCurrentTime() const
{
    return m_player && m_player->movie() ? long(m_player->currentTime().value) : 0;
}

void PreviewController::setPreviewMovieCurrentTime(long value)
{
    if (!m_player || !m_player->movie())
        return;
    // The value is taken in units of the duration's time scale.
    m_player->setCurrentTime(MovieTime{value, m_player->duration().scale});
}

std::optional<MovieTime> PreviewController::previewCurrentTime() const
{
    if (!m_player || !m_player->movie())
        return std::nullopt;
    return m_player->currentTime();
}

void PreviewController::setRenderingSubtitles(bool rendering)
{
    // Stored so that the next preview's view starts with the same setting.
    m_renderingSubtitles = rendering;
    if (m_view)
        m_view->setRenderingSubtitles(rendering);
}

} // namespace tavlora::ui
