#pragma once
// The main window's preview: one media item's movie played over the item list, with the movie controller
// bar in place of the window's button bar, and the actions on the playing movie — take the poster frame or
// the artwork from the current picture, jump to a chapter, switch the subtitle track the preview draws.
//
// A preview is a player and its view, made for each movie and thrown away with it; the controller bar stays
// and is handed the new player each time. A new preview takes the place of the one showing; the close
// button and every pane switch remove it. The movie opens in the background: the item's subtitles are put
// into it and the player gets it once it has loaded; a load that fails shows the load-error sheet.
//
// Everything the preview observes goes with it: removing the preview ends the movie's load-state
// observation, so opening and closing previews leaves no observers behind.
//
// Thread contract: main thread only.

#include "platform/core/NotificationCenter.h"
#include "platform/movie/MovieTime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tavlora {
class MediaItem;
class Movie;
class UserInterface;
} // namespace tavlora

namespace tavlora::ui {

class MainWindow;
class MovieControllerBar;
class MoviePlayer;
class PreviewView;

class PreviewController : public QObject {
    Q_OBJECT
public:
    explicit PreviewController(MainWindow& window);
    ~PreviewController() override;

    // The interface object that presents load errors (the program's; tests may give none).
    void setUserInterface(UserInterface* ui) { m_ui = ui; }
    // The subtitle sync tool beside the preview (the subtitle pop-up's first item toggles it).
    void setSyncToolToggle(std::function<void()> toggle) { m_toggleSyncTool = std::move(toggle); }

    // Shows the preview of the item behind uri, selecting it. Nothing happens for a URI of no item.
    void previewMovieForMediaItemWithURI(const QUrl& uri);
    void previewMediaItem(MediaItem* item);
    // Stops the movie and takes the preview away; the button bar comes back.
    void removePreviewMovie();
    bool isShowing() const;
    void enterFullscreen();

    // --- actions on the playing movie; each does nothing without one ---
    // The previewed item's poster frame becomes the current picture; its poster time is stored.
    void addPosterFrameForPreviewMovie();
    // The previewed item's artwork becomes the current picture.
    void addArtworkFromPreviewMovie();
    // Moves to the start of the item's chapter at `index` (in start order); a chapter without start time
    // moves to the start.
    void jumpToChapter(int index);
    // The subtitle pop-up's entry `tag`: 0 toggles the sync tool; n > 0 makes the item's n-th subtitle (in
    // the pop-up's order) the enabled one and draws it into the preview.
    void changeSubtitleForPreviewMovie(int tag);
    // Shifts the preview's subtitle track by a tenth of a second (direction below 0: earlier).
    bool nudgePreviewSubtitleTrack(int direction);

    std::shared_ptr<Movie> previewMovie() const;
    // The movie's length and current time in its time scale's units (the length's low 32 bits), 0
    // without a movie.
    long previewMovieDuration() const;
    long previewMovieCurrentTime() const;
    void setPreviewMovieCurrentTime(long value);
    std::optional<MovieTime> previewCurrentTime() const;

    // The preview's subtitles are being drawn.
    void setRenderingSubtitles(bool rendering);
    bool renderingSubtitles() const { return m_renderingSubtitles; }

    MovieControllerBar* controllerBar() const { return m_bar; }
    MoviePlayer* player() const;
    PreviewView* view() const;
    // The item being previewed (null when none or gone).
    MediaItem* previewedItem() const;

private:
    // The movie's load state changed: an error is shown, a loaded movie goes to the player once.
    void handleLoadStateChanged();
    // Removes the item's own subtitle tracks, puts its enabled subtitle in and gives the movie to the player.
    void startPlaying();
    void fillPopUps();
    static bool touchesPopUps(const QVariantMap& userInfo);

    MainWindow& m_window;
    UserInterface* m_ui = nullptr;
    MovieControllerBar* m_bar = nullptr;
    QPointer<PreviewView> m_view;
    QPointer<MoviePlayer> m_player; // a child of the view: they go together
    std::shared_ptr<Movie> m_movie;
    QUrl m_itemURI;
    QList<QUrl> m_subtitleURIs; // the subtitle pop-up's entries 1, 2, ... in order
    QList<QUrl> m_chapterURIs;  // the chapter pop-up's entries in start order
    NotificationCenter::Token m_loadStateToken;
    NotificationCenter::Token m_storeToken;
    std::function<void()> m_toggleSyncTool;
    bool m_renderingSubtitles = false;
    bool m_fillingPopUps = false;
};

} // namespace tavlora::ui
