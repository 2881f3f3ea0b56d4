#pragma once
// The metadata table of the item view: one row per attribute of the item's current video kind, as the
// item's metadataMappings list them ([label, attribute key, editor kind] per row), with a "label" and a
// "value" column. The model reads and writes the item's attributes; the delegate gives each value the
// editor its row asks for: a combo box (typed text completes from its items), a text field, a pop-up or
// a check box.
//
// Ratings are stored as "standard|name|score" but shown and typed by name: the model turns a typed
// name back into the stored string of the current rating country.
//
// Thread contract: main thread only, like the store's main context.

#include <QAbstractTableModel>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <iterator>

class QTableView;

namespace tavlora {
class MediaItem;
}

namespace tavlora::ui {

// The kinds of video by the item's mdVideoKindIndex, as English texts of the panes' table (paneText).
inline constexpr const char* kVideoKindNames[] = {QT_TRANSLATE_NOOP("MainWindow", "Movie"),
                                                  QT_TRANSLATE_NOOP("MainWindow", "TV Show"),
                                                  QT_TRANSLATE_NOOP("MainWindow", "Music Video"),
                                                  QT_TRANSLATE_NOOP("MainWindow", "YouTube")};
inline constexpr int kVideoKindCount = int(std::size(kVideoKindNames));

// How a row's value is edited; the numbers are those of the item's mapping rows.
enum class MetadataEditor : int { ComboBox = 0, Text = 1, PopUp = 2, CheckBox = 3 };

struct MetadataRow {
    QString label;
    QString key;
    int editor = int(MetadataEditor::Text);
    bool operator==(const MetadataRow&) const = default;
};

// The rows of one video kind in an item's mappings; none for a kind the mappings do not have. Rows that
// are not [label, key, kind] are left out.
QList<MetadataRow> metadataRowsForKind(const QVariantList& mappings, qint64 kind);

// The two keys that hold a stored rating string.
bool isRatingKey(const QString& key);
bool isTVRatingKey(const QString& key);
// What the table shows for a stored rating: the rating's name when the text has at least three parts
// separated by "|", else the text as it is (hand-typed or older values).
QString ratingDisplayText(const QString& stored);
// The items of the "HD Video" pop-up, by the stored index.
QStringList hdVideoNames();

// Where the table's lists come from. Every member may be empty; the table then offers no items (and a
// pop-up without items cannot be edited).
struct MetadataChoices {
    std::function<QStringList()> genres;
    std::function<QStringList()> contentRatings; // by mdContentRatingIndex
    // The names of the current rating country's TV (tv) or movie ratings.
    std::function<QStringList(bool tv)> ratingNames;
    // The stored rating string for a name; a null string when the country has no such rating.
    std::function<QString(const QString& name, bool tv)> ratingFromString;
};

// The program's lists: genres and content ratings as given, rating names from the shared metadata hub,
// and rating strings through the media item's environment (the running lookup's country), else the hub.
// The hub is only made when a list of ratings is first asked for.
MetadataChoices defaultMetadataChoices(std::function<QStringList()> genres, std::function<QStringList()> contentRatings);

class MetadataTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { LabelColumn = 0, ValueColumn = 1 };
    // The row's editor kind (int) and attribute key (QString), on either column.
    static constexpr int EditorRole = Qt::UserRole + 1;
    static constexpr int KeyRole = Qt::UserRole + 2;

    // item answers the item shown, or null; it is asked on every read, so a deleted item is never touched.
    explicit MetadataTableModel(std::function<MediaItem*()> item, QObject* parent = nullptr);

    void setChoices(MetadataChoices choices) { m_choices = std::move(choices); }
    const MetadataChoices& choices() const { return m_choices; }

    // Takes the rows of the item's current kind. With other rows than before (or force) the model is
    // reset and true is answered; otherwise only the values are reported changed, so an open editor
    // stays open.
    bool reload(bool force = false);
    const QList<MetadataRow>& rows() const { return m_rows; }
    int rowForKey(const QString& key) const; // -1 when the current kind has no such row

    // The items a row's combo box or pop-up offers, and whether its combo box takes typed text.
    QStringList choicesForKey(const QString& key) const;
    bool acceptsTypedText(const QString& key) const;

    // The title menu: makes title `index` of the lookup's results the item's title and asks the item for
    // that result's details. Nothing happens for an index without a title.
    virtual void pickTitle(int index);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    // Where the values of the rows (and the video kind) are read and written: the item's attributes. A
    // model that edits a copy of them keeps its values elsewhere by overriding these and pickTitle().
    virtual QVariant readValue(const MediaItem& item, const QString& key) const;
    virtual void writeValue(MediaItem& item, const QVariant& value, const QString& key);
    MediaItem* currentItem() const { return m_item ? m_item() : nullptr; }

private:
    QVariant valueText(const MetadataRow& row, const MediaItem* item) const;

    std::function<MediaItem*()> m_item;
    MetadataChoices m_choices;
    QList<MetadataRow> m_rows;
};

// The value column's editors, by the row's editor kind, in the small font; the label column is not
// edited. Combo and pop-up cells show a small arrow so they can be told from text before they are edited.
class MetadataDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The table of a model as the item view and the metadata sheet show it: a form rather than a list (one
// value chosen and edited at a time, a long one wrapping into a taller row), with the delegate's editors
// and no header. Its rows take their heights again whenever the model is reset.
void setUpMetadataTable(QTableView* table, MetadataTableModel* model);

} // namespace tavlora::ui
