#pragma once
// The view of the selected media item beside the main window's list: the poster frame with a play button
// over it, and under it the pages of the six panes (settings, subtitles, metadata, chapters, tracks,
// podcast), one shown at a time.
//
// The picture is the item's previewImage as a framed thumbnail; in the metadata pane the item's artwork
// takes its place. While the poster frame is still being made a busy indicator turns over the picture,
// and when it arrives the picture fades in. The play button fades in while the mouse is over the picture
// (or the button has the keyboard focus) and out when it leaves; a fade reversed halfway continues from
// the opacity the other one reached. Clicking it asks the item for its preview. Nothing selected shows a
// quiet placeholder.
//
// The owner fills the pages (setPanePage) and passes on the actions of the windows around; the view hands
// its item and those actions to every page.
//
// Thread contract: main thread only.

#include "ui/items/ItemPane.h"

#include <QImage>
#include <QPointer>

#include <array>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QVariantAnimation;

namespace tavlora::ui {

class BusySpinner;
class PosterFrames;

namespace fades {
// A fade runs for kDuration milliseconds with its progress going linearly from 0 to 1.
inline constexpr int kDuration = 250;
enum class Direction { In, Out };
// The button's opacity at a fade's progress.
double opacity(Direction direction, double progress);
// Where a new fade starts: when the opposite fade still runs (at oppositeProgress), 1 minus that progress;
// otherwise the share of its way that the button's current opacity has already gone (0 from rest at the
// other end, 1 when the button already is where the fade leads: nothing to do). Either way the opacity
// does not jump.
double startProgress(Direction direction, std::optional<double> oppositeProgress, double currentOpacity);
} // namespace fades

class MediaItemCollectionViewItem : public ItemPane {
    Q_OBJECT
public:
    explicit MediaItemCollectionViewItem(QWidget* parent = nullptr);
    ~MediaItemCollectionViewItem() override;

    // Puts page at index (0 to 5) in place of what was there (which is deleted); the view owns it and
    // passes its item and actions on. Null leaves the place empty.
    void setPanePage(int index, ItemPane* page);
    ItemPane* panePage(int index) const;
    void setPaneIndex(int index);
    int paneIndex() const { return m_paneIndex; }

    // The maker of the poster frames whose arrivals the picture fades in for; the view asks it for its
    // item's poster frame too. May be null.
    void setPosterFrames(PosterFrames* posterFrames);

    // --- for tests and the window ---
    QAbstractButton* playButton() const;
    double playButtonOpacity() const { return m_playOpacity; }
    bool isFadingIn() const;
    bool isFadingOut() const;
    // What the picture shows now: the poster frame, or the artwork in the metadata pane (a null image
    // when the item has none).
    QImage shownPicture() const { return m_picture; }
    bool showsArtwork() const { return m_paneIndex == kMetadataPaneIndex; }
    bool showsBusyIndicator() const;
    // The item's poster frame is still being made (no picture yet).
    static bool isPreviewLoading(const MediaItem* item);

    void fadeIn();
    void fadeOut();

protected:
    void reload() override;
    void mediaItemChanged() override;
    void actionsChanged() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PosterView;
    class PlayButton;

    void setPlayOpacity(double opacity);
    void posterFrameLoaded(const QUrl& itemURI);

    QStackedWidget* m_root;
    QLabel* m_placeholder;
    PosterView* m_poster;
    PlayButton* m_play;
    BusySpinner* m_busy;
    QStackedWidget* m_pages;
    std::array<QWidget*, kPaneCount> m_pageWidgets{};
    int m_paneIndex = 0;
    QPointer<PosterFrames> m_posterFrames;
    QVariantAnimation* m_fadeIn;
    QVariantAnimation* m_fadeOut;
    double m_playOpacity = 0.0;
    bool m_keyboardFocus = false; // the play button has the focus the user moved to it
    QImage m_picture;
    QString m_pictureKey;
};

} // namespace tavlora::ui
