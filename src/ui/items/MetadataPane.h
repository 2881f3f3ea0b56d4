#pragma once
// The metadata page of the item view: the video kind (movie, TV show, music video, YouTube), the
// metadata table of that kind, the artwork well, and the item's lookup actions (look the title up again,
// copy the metadata to every listed item, visit the title's IMDb page) with a busy indicator while a
// lookup runs.
//
// Edits go straight to the item; reload() then brings every control in line with the store. The lookup
// flags and the IMDb identifier live on the item object, not in the store, so nothing reports their
// changes: while the page is shown it looks at them a few times a second.
//
// Thread contract: main thread only, like the store's main context.

#include "ui/items/ItemPane.h"
#include "ui/items/MetadataTable.h"

#include <QFrame>
#include <QImage>

class QAbstractButton;
class QButtonGroup;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace tavlora::ui {

// A picture well: shows its image fitted into its frame, takes an image (or a local image file) dropped
// on it or pasted into it, and has a button and the Delete key to clear it. It changes nothing itself:
// it asks through its signals and is then given the new image.
class ArtworkWell : public QFrame {
    Q_OBJECT
public:
    explicit ArtworkWell(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    QToolButton* clearButton() const { return m_clearButton; }

    // The picture a drop or the clipboard carries: the image itself, else the first local file that
    // reads as a picture; a null image for anything else.
    static QImage imageFromMimeData(const QMimeData* data);
    // Whether the data may carry a picture (without reading whole files): for the drag's answer.
    static bool mayCarryImage(const QMimeData* data);

    void paste();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void imageChosen(const QImage& image);
    void clearRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage m_image;
    QToolButton* m_clearButton;
    bool m_dragOver = false;
};

class MetadataPane : public ItemPane {
    Q_OBJECT
public:
    explicit MetadataPane(QWidget* parent = nullptr);
    ~MetadataPane() override;

    // The names the rating combo boxes offer; the shared metadata hub's by default.
    void setRatingNames(std::function<QStringList(bool tv)> names);

    QButtonGroup* videoKindButtons() const { return m_kindButtons; }
    QTableView* metadataTable() const { return m_table; }
    MetadataTableModel* metadataModel() const { return m_model; }
    ArtworkWell* artworkWell() const { return m_artwork; }
    QPushButton* lookUpButton() const { return m_lookUpButton; }
    QPushButton* copyToAllButton() const { return m_copyButton; }
    QPushButton* imdbButton() const { return m_imdbButton; }
    QProgressBar* busyIndicator() const { return m_busy; }

    // Reads the lookup flags of the item again (what the page's timer does).
    void refreshLookupState();

protected:
    void reload() override;
    void mediaItemChanged() override;
    void actionsChanged() override;
    void poll() override;

private:
    void applyChoices();
    void setVideoKind(int kind);

    QButtonGroup* m_kindButtons;
    QTableView* m_table;
    MetadataTableModel* m_model;
    ArtworkWell* m_artwork;
    QPushButton* m_lookUpButton;
    QPushButton* m_copyButton;
    QPushButton* m_imdbButton;
    QProgressBar* m_busy;
    std::function<QStringList(bool tv)> m_ratingNames;
    bool m_resetTable = true; // a new item: the table starts over at the top
    QString m_artworkKey;     // the picture the well shows, so an unchanged one is not decoded again
};

} // namespace tavlora::ui
