#pragma once
// One row of the main window's movie list: the poster at the left, then the title, a line of facts
// (duration, picture size, format) and the line that says what happens to the movie ("Export for
// <preset> · Save to <destination>"), with a "Queued" badge while the item waits in or goes through the
// export queue and a loading note while its movie is still being opened.
//
// The texts come from small static functions so they can be checked without drawing. The row reads its
// MediaItem through StoreListModel::ObjectRole, so it also works behind a proxy model. What it draws
// like the other lists' rows (background, colours, fonts, the thumbnail) comes from RowPainting.h.
//
// Thread contract: main thread only, like the views and the store objects it draws.

#include "ui/views/RowPainting.h"

#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>

namespace tavlora {
class MediaItem;
}

namespace tavlora::ui {

class MediaItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Logical pixels; the poster box keeps the 4:3 shape of a film frame.
    static constexpr int kRowHeight = 72;
    static constexpr int kMargin = 6;
    static constexpr int kPosterWidth = 80;
    static constexpr int kPosterHeight = 60;

    explicit MediaItemDelegate(QObject* parent = nullptr);

    // --- what a row says ---
    // The title: the metadata name, else the file name of the movie, else "Untitled".
    static QString title(const MediaItem* item);
    // "01:32:10 · 1920 × 1080 · H.264, AAC": only the facts that are known.
    static QString detailsLine(const MediaItem* item);
    // "Export for <preset> · Save to <destination>" through the value transformers; either half is left out
    // when the item has no preset or no destination.
    static QString exportLine(const MediaItem* item);
    // Title, details line and export line, in drawing order (empty strings keep their place).
    static QStringList lines(const MediaItem* item);
    // "Loading…" while the item's movie is being opened, else empty.
    static QString loadingNote(const MediaItem* item);
    // "Queued" while the item is in the export queue, else empty.
    static QString badgeText(const MediaItem* item);
    // The picture the row shows: in the metadata pane the artwork, else the poster frame; in the other
    // panes the poster frame, else the artwork; null when it has neither.
    static QImage posterImage(const MediaItem* item, int paneIndex = 0);
    // The poster frame or the artwork as stored (encoded bytes or a QImage, undecoded), with its thumbnail
    // cache key, the other one when the first is missing; both empty when there is none.
    static rows::StoredPicture storedPoster(const MediaItem* item, bool artworkFirst = false);
    // The main window's pane, which decides the picture.
    void setPaneIndex(int index) { m_paneIndex = index; }

    // Where the parts of a row go, in the view's coordinates (hit tests, tests).
    struct Layout {
        QRect poster;
        QRect title;
        QRect badge; // empty without a badge
        QRect details;
        QRect exportLine;
    };
    static Layout layout(const QRect& rowRect, const QFont& font, const QString& badge);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    // Scaled posters by object, picture and size: decoding the stored image on every paint would make
    // scrolling slow.
    mutable QCache<QString, QPixmap> m_thumbnails{64};
    int m_paneIndex = 0;
};

} // namespace tavlora::ui
