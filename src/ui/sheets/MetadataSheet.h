#pragma once
// The metadata sheet of one media item, on the main window: the video kind, the metadata table of that
// kind (the rows the item's metadataMappings give it, with the same editors as the item view's table:
// combo box, text, pop-up, check box; ratings shown and chosen by name) and the artwork.
//
// Everything is edited on a copy: the sheet keeps the values the user changed and shows the item's own
// for the rest. OK (tag 1) writes the changed values that differ from the item's at that moment (the
// kind first, so the item views follow it), and only those; Cancel (tag 0), Escape and closing write
// nothing, so the store and its change reports stay as they were.
//
// Thread contract: main thread, like the store's main context.

#include "platform/store/ManagedObjectID.h"
#include "ui/items/MetadataTable.h"

#include <QDialog>
#include <QVariantMap>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace tavlora {
class MediaItem;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

class ArtworkWell;

// --- decisions ---

// Whether two values of an attribute mean the same: nil, an empty text, empty bytes and a null picture
// are all "nothing"; numbers compare by value whatever their type.
bool sameMetadataValue(const QVariant& a, const QVariant& b);
// What OK writes: the edited values that differ from what the item holds now (stored(key)), by key.
QVariantMap metadataWrites(const QVariantMap& edits, const std::function<QVariant(const QString& key)>& stored);
// Writes them to the item: the video kind through setMdVideoKindIndex (which tells the item views),
// before the rest.
void applyMetadataWrites(MediaItem& item, const QVariantMap& writes);

// The table's model over the sheet's copy: reads the edited value of a key, else the item's; writes
// only the copy. Picking a title of an earlier lookup only takes its text (asking the movie database
// for its details would write the item at once).
class MetadataDraftModel : public MetadataTableModel {
    Q_OBJECT
public:
    explicit MetadataDraftModel(std::function<MediaItem*()> item, QObject* parent = nullptr);

    QVariant value(const QString& key) const;
    // Another video kind brings its rows at once.
    void setValue(const QVariant& value, const QString& key);
    const QVariantMap& edits() const { return m_edits; }

    void pickTitle(int index) override;

protected:
    QVariant readValue(const MediaItem& item, const QString& key) const override;
    void writeValue(MediaItem& item, const QVariant& value, const QString& key) override;

private:
    QVariantMap m_edits;
};

// --- the sheet ---

class MetadataSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    MetadataSheet(MediaItem& item, MetadataChoices choices, QWidget* parent = nullptr);

    // The item, found again in its context: null when it was deleted meanwhile.
    MediaItem* mediaItem() const;

    QComboBox* videoKindPopUp() const { return m_kind; }
    QTableView* metadataTable() const { return m_table; }
    MetadataDraftModel* metadataModel() const { return m_model; }
    ArtworkWell* artworkWell() const { return m_artwork; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // The edit still open in the table is taken first; code kOKTag then writes the changes to the item.
    void done(int code) override;

private:
    void setVideoKind(int kind);
    void showKindAndArtwork();

    store::ManagedObjectContext* m_context = nullptr;
    store::ManagedObjectID m_itemID;
    QComboBox* m_kind;
    QTableView* m_table;
    MetadataDraftModel* m_model;
    ArtworkWell* m_artwork;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Opens the sheet window-modal on window and returns it at once; it deletes itself when it has ended.
// done runs once with the return code (1 for OK). A null item opens nothing: done runs at once with 0
// and the answer is null.
QDialog* runMetadataSheet(QWidget* window, MediaItem* item, MetadataChoices choices,
                          std::function<void(int returnCode)> done = {});

} // namespace tavlora::ui
