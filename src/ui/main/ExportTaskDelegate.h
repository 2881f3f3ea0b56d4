#pragma once
// One row of the export queue: a thumbnail of the movie, its name, a progress bar drawn by the style
// (a busy bar while the task cannot measure its progress), the status text (with the time left while an
// export runs), a check or a cross once the task is done or failed, and a round button at the right that
// stops a waiting or running task and removes a finished one.
//
// The thumbnail: with artwork (the picture the export hands on, else its media item's artwork), that
// artwork as a framed card of 64 x 64; without, a busy spinner while a picture of the task's input file
// is made off the main thread (ExportTaskThumbnails), then that picture; nothing without an input file.
//
// What the row shows is worked out by progressState() and thumbnail(), which tests read without drawing.
// The button does nothing by itself: a click calls the stop handler that the main window sets.
//
// Thread contract: main thread only.

#include <QCache>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>

class QAbstractItemView;

namespace tavlora {
class ExportTask;
}

namespace tavlora::ui {

class ExportTaskThumbnails;

class ExportTaskDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Logical pixels.
    static constexpr int kRowHeight = 72;
    static constexpr int kMargin = 6;
    static constexpr int kThumbnailSize = 64;
    static constexpr int kButtonSize = 22;

    // The marks of a finished task.
    enum class Mark { None, Done, Failed };

    struct ProgressState {
        int statusCode = 1;         // the export status code the status transformers read
        bool determinate = false;   // a bar with a value
        int percent = 0;            // 0 to 100, for a determinate bar
        bool indeterminate = false; // a busy bar
        QString text;               // the status text
        Mark mark = Mark::None;
        bool showsBar() const { return determinate || indeterminate; }
    };

    // The export status code of a task: 0 waiting, 2 rendering subtitles, 3 preparing, 5 exporting,
    // 6 saving (the export has ended and its result is being written), 7 connecting, 8 uploading,
    // 9 complete, -1 failed; 1 (no text of its own) for an aborted task.
    static int statusCode(const ExportTask* task);
    static ProgressState progressState(const ExportTask* task);
    // The movie's name: its media item's title while it has one, else the name of the file the export
    // makes or was delivered as (ExportTask::outputFileName()), else the source file's name.
    static QString name(const ExportTask* task);
    // Whether the button stops the task (waiting or running) rather than removing it (finished).
    static bool buttonStops(const ExportTask* task);

    // What the row's thumbnail shows now, at a pixel ratio: the artwork's card (kThumbnailSize square);
    // or, without artwork, the made picture of the input file (ExportTaskThumbnails::kSize square, drawn
    // fitted) or, while it is being made, nothing but the busy flag; nothing at all without an input file.
    // Asking starts the making when it is due.
    struct Thumbnail {
        QImage image;
        bool busy = false;
    };
    Thumbnail thumbnail(const ExportTask* task, qreal devicePixelRatio = 1.0) const;
    // The maker of the input files' pictures (owned by the delegate).
    ExportTaskThumbnails* thumbnails() const { return m_thumbnailMaker; }

    // With a view, the button shows a hover state: the view gets mouse tracking and the delegate watches
    // its viewport for the mouse moving and leaving. The view becomes the delegate's parent.
    explicit ExportTaskDelegate(QAbstractItemView* view = nullptr);

    // Called with the row's task when its button is clicked.
    void setStopHandler(std::function<void(ExportTask*)> handler) { m_stopHandler = std::move(handler); }

    // The parts of a row, in the view's coordinates. Without a bar, the name and status lines share the
    // height between them.
    struct Layout {
        QRect thumbnail;
        QRect name;
        QRect bar; // empty without a bar
        QRect status;
        QRect button;
    };
    static Layout layout(const QRect& rowRect, const QFont& font, bool withBar);
    static QRect stopButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHoverIndex(const QModelIndex& index);
    void updateRow(const QModelIndex& index);
    void paintBar(QPainter* painter, const QRect& rect, const ProgressState& state,
                  const QStyleOptionViewItem& option) const;
    void paintButton(QPainter* painter, const QRect& box, bool stops, const QModelIndex& index,
                     const QStyleOptionViewItem& option) const;
    void paintThumbnail(QPainter* painter, const QRect& box, const Thumbnail& thumbnail,
                        const QStyleOptionViewItem& option) const;
    void noteBusyRow(const QModelIndex& index) const;
    void tickBusyBars();
    // Draws again the rows whose task's input file is path.
    void updateRowsOfFile(const QString& path);

    // The view while it is one (null once it is being destroyed), found from its viewport.
    QAbstractItemView* liveView() const;

    QPointer<QWidget> m_viewport;
    std::function<void(ExportTask*)> m_stopHandler;
    QPersistentModelIndex m_hoverIndex;   // the row whose button is under the mouse
    QPersistentModelIndex m_pressedIndex; // the row whose button took the press
    ExportTaskThumbnails* m_thumbnailMaker;
    mutable QCache<QString, QImage> m_artworkCards{32};
    // Busy bars and spinners move while any was drawn since the last tick; each tick draws again only their rows.
    mutable QTimer m_busyTimer;
    mutable QList<QPersistentModelIndex> m_busyRows;
    QElapsedTimer m_clock;
};

} // namespace tavlora::ui
