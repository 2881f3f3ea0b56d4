/*
 * Turns the item's metadataMappings into rows for its current video kind and serves them through
 * MetadataTableModel, which reads and writes the item's attributes only through readValue and
 * writeValue, apart from pickTitle. MetadataDelegate opens an editor for each row's editor kind
 * and paints list-backed value cells with an arrow. The model asks its item callback on each read
 * and write, so its own state is just the row list, the choices and that callback. A pop-up stores
 * the picked index, except the YouTube category, which stores its label; a rating is shown by name
 * and stored as the country's rating string. setUpMetadataTable joins model, delegate and view,
 * and makes row heights follow each reset.
 */
#include "ui/items/MetadataTable.h"

#include "model/MediaItem.h"
#include "model/YouTubeCategory.h"
#include "ui/items/PaneTables.h"
#include "services/metadata/MetadataHub.h"
#include "ui/views/RowPainting.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTableView>

namespace tavlora::ui {

namespace {

// Attribute keys the model treats specially; any other key is read and written as plain text or as
// a check state.
const QString kNameKey = QStringLiteral("mdName");
const QString kGenreKey = QStringLiteral("mdGenre");
const QString kMovieRatingKey = QStringLiteral("mdMovieRatingString");
const QString kTVRatingKey = QStringLiteral("mdTVShowRatingString");
const QString kContentRatingKey = QStringLiteral("mdContentRatingIndex");
const QString kHDVideoKey = QStringLiteral("mdHDVideo");
const QString kYouTubeCategoryKey = QStringLiteral("youTubeCategoryName");

// Set on the title combo box when the user picks one of its items (not when text is typed).
constexpr const char* kPickedProperty = "tavloraPickedIndex";

// Pixels kept clear at the right of a list-backed value cell: paint() shortens the text rect by
// this much and draws the arrow inside that strip.
constexpr int kArrowWidth = 14;

// Each value's toString(), in order; used for the lookup's titles, so an entry that is not a
// string comes out as its text form or empty.
QStringList strings(const QVariantList& values)
{
    QStringList out;
    out.reserve(values.size());
    for (const QVariant& v : values)
        out << v.toString();
    return out;
}

// The YouTube categories the store knows, by label, in label order.
QStringList youTubeCategoryLabels(const MediaItem* item)
{
    // Without a store context there is nothing to fetch, so the category pop-up offers no items
    // and flags() leaves the cell uneditable.
    if (!item || !item->managedObjectContext())
        return {};
    QStringList labels;
    for (const YouTubeCategory* c : YouTubeCategory::fetchAllObjectsUsingPredicate(
             {}, StoreStack::sortDescriptorsLabel(), item->managedObjectContext()))
        if (!c->label().isEmpty())
            labels << c->label();
    // Keeps each label once even when two categories share it; the first one keeps its place in
    // the sorted order.
    labels.removeDuplicates();
    return labels;
}

// Only the name part of each rating, in the hub's order: these are the items a rating combo box
// offers.
QStringList ratingNames(const QList<metadata::Rating>& ratings)
{
    QStringList names;
    for (const metadata::Rating& r : ratings)
        names << r.rating;
    return names;
}

// Rebuilds only the key and editor kind from the index's roles; the label stays empty, and the
// delegate never reads it.
MetadataRow rowAt(const QModelIndex& index)
{
    MetadataRow row;
    row.key = index.data(MetadataTableModel::KeyRole).toString();
    row.editor = index.data(MetadataTableModel::EditorRole).toInt();
    return row;
}

} // namespace

// Mappings are indexed by video kind, so kind 1 takes the second list; a kind outside their range
// answers no rows and the table is empty.
QList<MetadataRow> metadataRowsForKind(const QVariantList& mappings, qint64 kind)
{
    if (kind < 0 || kind >= mappings.size())
        return {};
    QList<MetadataRow> rows;
    for (const QVariant& v : mappings.at(kind).toList()) {
        const QVariantList fields = v.toList();
        // A row needs at least three fields and a non-empty key; any field after the third is
        // ignored.
        if (fields.size() < 3 || fields.at(1).toString().isEmpty())
            continue;
        bool isNumber = false;
        // The editor kind must convert to a number or the row is dropped; a number that is none of
        // the four MetadataEditor kinds is kept, and its row then takes the fallback paths of
        // flags() and createEditor().
        const int editor = fields.at(2).toInt(&isNumber);
        if (!isNumber)
            continue;
        rows.append({fields.at(0).toString(), fields.at(1).toString(), editor});
    }
    return rows;
}

bool isRatingKey(const QString& key) { return key == kMovieRatingKey || key == kTVRatingKey; }
bool isTVRatingKey(const QString& key) { return key == kTVRatingKey; }

// Example: a stored "A|B|C" splits into three parts and shows "B", while a plain "B" has one part
// and shows as it is.
QString ratingDisplayText(const QString& stored)
{
    const QStringList parts = stored.split(u'|');
    return parts.size() >= 3 ? parts.at(1) : stored;
}

// Positions match the stored index: a stored 2 shows the third name, 1080p.
QStringList hdVideoNames() { return {paneText("No"), QStringLiteral("720p"), QStringLiteral("1080p")}; }

// The hub is reached only inside the lambdas, so building the choices does not touch it.
MetadataChoices defaultMetadataChoices(std::function<QStringList()> genres, std::function<QStringList()> contentRatings)
{
    MetadataChoices c;
    c.genres = std::move(genres);
    c.contentRatings = std::move(contentRatings);
    c.ratingNames = [](bool tv) {
        const metadata::MetadataHub& hub = metadata::MetadataHub::sharedMetadataHub();
        return ratingNames(tv ? hub.tvRatingsArray() : hub.movieRatingsArray());
    };
    c.ratingFromString = [](const QString& name, bool tv) {
        // The environment's function is looked up on each call rather than captured, so one set
        // later still takes over from the hub.
        if (const auto& fromEnvironment = MediaItem::environment().ratingFromString)
            return fromEnvironment(name, tv);
        const metadata::MetadataHub& hub = metadata::MetadataHub::sharedMetadataHub();
        return tv ? hub.tvRatingFromString(name) : hub.movieRatingFromString(name);
    };
    return c;
}

// --- the model -------------------------------------------------------------------------------------------

MetadataTableModel::MetadataTableModel(std::function<MediaItem*()> item, QObject* parent)
    : QAbstractTableModel(parent), m_item(std::move(item))
{
}

// The video kind is read through readValue, so an overriding model's kind decides the rows too.
// Rows compare by label, key and editor; with no item the rows are empty. When nothing differs and
// force is false, only dataChanged is sent over both columns, keeping the selection and any open
// editor.
bool MetadataTableModel::reload(bool force)
{
    const MediaItem* item = m_item ? m_item() : nullptr;
    const QList<MetadataRow> rows =
        item ? metadataRowsForKind(item->metadataMappings, readValue(*item, QStringLiteral("mdVideoKindIndex")).toLongLong())
             : QList<MetadataRow>();
    if (force || rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return true;
    }
    // An empty table has no index to report, so nothing is emitted.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ValueColumn));
    return false;
}

// A linear search: if the mappings repeat a key, the first row with it wins.
int MetadataTableModel::rowForKey(const QString& key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).key == key)
            return i;
    return -1;
}

// Each list is fetched again on every call, so new lookup titles or a changed genre list show up
// the next time an editor opens or flags are asked for.
QStringList MetadataTableModel::choicesForKey(const QString& key) const
{
    const MediaItem* item = m_item ? m_item() : nullptr;
    if (key == kGenreKey)
        return m_choices.genres ? m_choices.genres() : QStringList();
    if (key == kNameKey)
        return item ? strings(item->metadataTitles) : QStringList();
    if (isRatingKey(key))
        return m_choices.ratingNames ? m_choices.ratingNames(isTVRatingKey(key)) : QStringList();
    if (key == kContentRatingKey)
        return m_choices.contentRatings ? m_choices.contentRatings() : QStringList();
    if (key == kHDVideoKey)
        return hdVideoNames();
    if (key == kYouTubeCategoryKey)
        return youTubeCategoryLabels(item);
    return {};
}

// A rating is only ever one of the country's: typing another name would store nothing useful.
bool MetadataTableModel::acceptsTypedText(const QString& key) const { return !isRatingKey(key); }

// The title goes to the item through setValueForKey, not writeValue, so the name row's override
// point is this method; the item is then told which lookup result was chosen.
void MetadataTableModel::pickTitle(int index)
{
    MediaItem* item = m_item ? m_item() : nullptr;
    if (!item || index < 0 || index >= item->metadataTitles.size())
        return;
    item->setValueForKey(item->metadataTitles.at(index).toString(), kNameKey);
    item->currentMetadataIndexChanged(index);
    // Only the title cell is reported changed, and only when the current kind has a name row.
    const int row = rowForKey(kNameKey);
    if (row >= 0)
        emit dataChanged(this->index(row, ValueColumn), this->index(row, ValueColumn));
}

// The default store is the item's key-value attributes; an overriding model redirects this and
// writeValue together.
QVariant MetadataTableModel::readValue(const MediaItem& item, const QString& key) const { return item.valueForKey(key); }

void MetadataTableModel::writeValue(MediaItem& item, const QVariant& value, const QString& key)
{
    item.setValueForKey(value, key);
}

// A flat table: any valid parent has no children.
int MetadataTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int MetadataTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

// Example: a pop-up row storing 1 with the items No, 720p, 1080p shows 720p, and a stored 5
// outside the list shows "5". The YouTube category is stored as its label, so it is shown as
// stored.
QVariant MetadataTableModel::valueText(const MetadataRow& row, const MediaItem* item) const
{
    const QVariant value = readValue(*item, row.key);
    if (isRatingKey(row.key))
        return ratingDisplayText(value.toString());
    if (row.editor == int(MetadataEditor::PopUp) && row.key != kYouTubeCategoryKey) {
        const QStringList names = choicesForKey(row.key);
        const qint64 i = value.toLongLong();
        return i >= 0 && i < names.size() ? names.at(i) : value.toString();
    }
    return value.toString();
}

QVariant MetadataTableModel::data(const QModelIndex& index, int role) const
{
    // An index past the current rows answers nothing in every role.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const MetadataRow& row = m_rows.at(index.row());
    // The editor and key roles answer on both columns before the item is checked, so the delegate
    // can read them even when no item is shown.
    if (role == EditorRole)
        return row.editor;
    if (role == KeyRole)
        return row.key;
    if (index.column() == LabelColumn) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.label;
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    // With no item the value column is blank in every role.
    const MediaItem* item = m_item ? m_item() : nullptr;
    if (!item)
        return {};
    // A check-box row shows no text, only its check state; its accessible text is the label
    // because the cell has no other words.
    if (row.editor == int(MetadataEditor::CheckBox)) {
        if (role == Qt::CheckStateRole)
            return readValue(*item, row.key).toBool() ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return row.label;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return valueText(row, item);
    case Qt::EditRole:
        // An index pop-up gives its editor the raw index as an int, which setEditorData takes to
        // select by position; other rows give their shown text.
        if (row.editor == int(MetadataEditor::PopUp) && row.key != kYouTubeCategoryKey)
            return int(readValue(*item, row.key).toLongLong());
        return valueText(row, item);
    case Qt::ToolTipRole: {
        // Long descriptions do not fit the cell; the stored rating string says which system it is from.
        const QString text = isRatingKey(row.key) ? readValue(*item, row.key).toString() : valueText(row, item).toString();
        // An empty text answers a null variant, so no empty tool tip appears.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    default:
        return {};
    }
}

// Each path that returns true without writing is a commit with no change: it adds no undo step and
// emits nothing.
bool MetadataTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != ValueColumn || index.row() >= m_rows.size())
        return false;
    MediaItem* item = m_item ? m_item() : nullptr;
    if (!item)
        return false;
    const MetadataRow row = m_rows.at(index.row());
    QVariant stored;
    if (row.editor == int(MetadataEditor::CheckBox)) {
        if (role != Qt::CheckStateRole)
            return false;
        // Any check state other than Qt::Checked, partially checked included, stores false.
        stored = value.toInt() == Qt::Checked;
        if (stored.toBool() == readValue(*item, row.key).toBool())
            return true;
    } else {
        if (role != Qt::EditRole)
            return false;
        if (row.editor == int(MetadataEditor::PopUp) && row.key != kYouTubeCategoryKey) {
            bool isNumber = false;
            const qint64 i = value.toLongLong(&isNumber);
            // A non-number or negative index is refused and nothing is written.
            if (!isNumber || i < 0)
                return false;
            const QVariant current = readValue(*item, row.key);
            // An unset value never equals the pick, so choosing index 0 on an empty attribute
            // still writes 0 instead of being taken as unchanged.
            if (current.isValid() && !current.isNull() && i == current.toLongLong())
                return true;
            stored = i;
        } else {
            const QString text = value.toString();
            // Committing an editor without a change must not add an undo step or a needless save.
            if (text == valueText(row, item).toString())
                return true;
            if (isRatingKey(row.key)) {
                // Example: typing " PG " in the movie rating row trims to "PG" and asks
                // ratingFromString("PG", false); a blank text or a name the country lacks gives an
                // empty string, and a null variant is stored.
                const QString rating = m_choices.ratingFromString && !text.trimmed().isEmpty()
                                           ? m_choices.ratingFromString(text.trimmed(), isTVRatingKey(row.key))
                                           : QString();
                stored = rating.isEmpty() ? QVariant() : QVariant(rating);
            } else {
                stored = text;
            }
        }
    }
    // Only this cell is reported changed; rows that depend on the written value are not rebuilt
    // here.
    writeValue(*item, stored, row.key);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags MetadataTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() != ValueColumn)
        return Qt::ItemIsEnabled; // labels are read, not chosen
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without an item, or past the rows, a value cell can be selected but never edited.
    if (index.row() >= m_rows.size() || !(m_item && m_item()))
        return f;
    const MetadataRow& row = m_rows.at(index.row());
    switch (MetadataEditor(row.editor)) {
    case MetadataEditor::CheckBox:
        return f | Qt::ItemIsUserCheckable;
    case MetadataEditor::Text:
        return f | Qt::ItemIsEditable;
    case MetadataEditor::ComboBox:
        // A combo box that takes typing is always editable; a rating combo box needs at least one
        // name to offer.
        if (acceptsTypedText(row.key) || !choicesForKey(row.key).isEmpty())
            f |= Qt::ItemIsEditable;
        return f;
    case MetadataEditor::PopUp:
        // An empty pop-up list, such as the YouTube categories without a store context, leaves the
        // cell read-only.
        if (!choicesForKey(row.key).isEmpty())
            f |= Qt::ItemIsEditable;
        return f;
    }
    return f;
}

QVariant MetadataTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Any other orientation or role falls to the base class.
    return section == LabelColumn ? paneText("Field") : paneText("Value");
}

// --- the delegate ----------------------------------------------------------------------------------------

void MetadataDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // Every cell is drawn in the small font, and fontMetrics is rebuilt from it so that sizeHint
    // measures the font actually drawn.
    QStyledItemDelegate::initStyleOption(option, index);
    option->font = rows::smallFont(option->font);
    option->fontMetrics = QFontMetrics(option->font);
    if (index.column() == MetadataTableModel::LabelColumn) {
        // Labels are the quieter column, so the eye finds the values.
        const QColor secondary = rows::secondaryTextColor(*option);
        option->palette.setColor(QPalette::Text, secondary);
        option->palette.setColor(QPalette::WindowText, secondary);
    }
}

QSize MetadataDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for a small combo box when the row is edited.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Example: with a 14 px line height the row is at least 24 px, even when the base hint is
    // smaller.
    size.setHeight(qMax(size.height(), opt.fontMetrics.height() + 10));
    return size;
}

void MetadataDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int editor = index.data(MetadataTableModel::EditorRole).toInt();
    // The arrow appears only on editable combo or pop-up value cells, so a rating or pop-up cell
    // with no items draws as plain text.
    const bool showsArrow = index.column() == MetadataTableModel::ValueColumn
                            && (editor == int(MetadataEditor::ComboBox) || editor == int(MetadataEditor::PopUp))
                            && (index.flags() & Qt::ItemIsEditable);
    if (!showsArrow) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    // The row's background across the whole cell, the text clear of the arrow.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, option.widget);
    opt.rect.adjust(0, 0, -kArrowWidth, 0);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, option.widget);
    // A quiet arrow at the right end: this value is chosen from a list.
    QStyleOption arrow;
    if (option.widget)
        arrow.initFrom(option.widget);
    // The arrow starts kArrowWidth from the right edge and is 4 px narrower: in a cell whose right
    // edge is x=299 it spans x=285 to 294.
    arrow.rect = QRect(option.rect.right() - kArrowWidth, option.rect.top(), kArrowWidth - 4, option.rect.height());
    arrow.palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    // On a selected row the highlighted text and highlight colours are blended instead of text and
    // base, so the arrow stays visible on either background.
    const QColor colour = rows::blend(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text),
                                      option.palette.color(selected ? QPalette::Highlight : QPalette::Base), 0.45);
    arrow.palette.setColor(QPalette::ButtonText, colour);
    arrow.palette.setColor(QPalette::WindowText, colour);
    arrow.palette.setColor(QPalette::Text, colour);
    arrow.state = QStyle::State_Enabled;
    // save and restore keep the style's pen and brush changes from reaching the next cell's
    // painting.
    painter->save();
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, option.widget);
    painter->restore();
}

QWidget* MetadataDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != MetadataTableModel::ValueColumn)
        return nullptr;
    // If the model is not a MetadataTableModel, the combo boxes open empty and take no typing.
    const auto* model = qobject_cast<const MetadataTableModel*>(index.model());
    const MetadataRow row = rowAt(index);
    const QFont font = rows::smallFont(option.font);
    switch (MetadataEditor(row.editor)) {
    case MetadataEditor::CheckBox:
        return nullptr; // the cell's own check box
    case MetadataEditor::Text: {
        auto* edit = new QLineEdit(parent);
        edit->setFont(font);
        edit->setFrame(false);
        return edit;
    }
    case MetadataEditor::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setFont(font);
        const bool typed = model && model->acceptsTypedText(row.key);
        combo->setEditable(typed);
        combo->addItems(model ? model->choicesForKey(row.key) : QStringList());
        if (typed) {
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->completer()->setCompletionMode(QCompleter::InlineCompletion);
            combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        }
        // kPickedProperty records an explicit pick so that setModelData can tell a chosen title
        // from typed text; it starts at -1 for no pick.
        combo->setProperty(kPickedProperty, -1);
        connect(combo, &QComboBox::activated, combo, [combo](int i) { combo->setProperty(kPickedProperty, i); });
        if (!typed) {
            // A list without typing is done once something is picked.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                emit const_cast<MetadataDelegate*>(this)->commitData(combo);
                emit const_cast<MetadataDelegate*>(this)->closeEditor(combo);
            });
        }
        return combo;
    }
    case MetadataEditor::PopUp: {
        auto* popUp = new QComboBox(parent);
        popUp->setFont(font);
        popUp->addItems(model ? model->choicesForKey(row.key) : QStringList());
        // A pop-up commits and closes on every activation, even when the current item is chosen
        // again; setData then sees the same index and writes nothing.
        connect(popUp, &QComboBox::activated, this, [this, popUp] {
            emit const_cast<MetadataDelegate*>(this)->commitData(popUp);
            emit const_cast<MetadataDelegate*>(this)->closeEditor(popUp);
        });
        return popUp;
    }
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void MetadataDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const MetadataRow row = rowAt(index);
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // An int value selects by position, and one at or past the item count selects nothing; the
        // YouTube category arrives as text and takes the findText branch.
        if (row.editor == int(MetadataEditor::PopUp) && value.typeId() == QMetaType::Int) {
            combo->setCurrentIndex(value.toInt() < combo->count() ? value.toInt() : -1);
        } else {
            // findText answers -1 for a value not in the list, leaving nothing selected, while an
            // editable box still shows the value as its text.
            combo->setCurrentIndex(combo->findText(value.toString()));
            if (combo->isEditable())
                combo->setEditText(value.toString());
        }
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Only when it differs: a value reported changed while the user types must not move the cursor.
        if (edit->text() != value.toString())
            edit->setText(value.toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void MetadataDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const MetadataRow row = rowAt(index);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (row.editor == int(MetadataEditor::PopUp)) {
            // With nothing selected nothing is written, so the stored value stays.
            if (combo->currentIndex() < 0)
                return;
            // The YouTube category is stored by label, the other pop-ups by position.
            if (row.key == kYouTubeCategoryKey)
                model->setData(index, combo->currentText());
            else
                model->setData(index, combo->currentIndex());
            return;
        }
        if (!combo->isEditable() && combo->currentIndex() < 0)
            return; // nothing picked from a list that takes no typing: the value stays
        const int picked = combo->property(kPickedProperty).toInt();
        auto* table = qobject_cast<MetadataTableModel*>(model);
        // A title counts as picked only if one was activated and the text still equals that item.
        // Picking item 2 and then typing over it stores the typed text, not the lookup result.
        if (row.key == kNameKey && table && picked >= 0 && picked < combo->count()
            && combo->currentText() == combo->itemText(picked)) {
            table->pickTitle(picked);
            return;
        }
        model->setData(index, combo->currentText());
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text());
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void MetadataDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The editor covers the whole cell, the arrow strip included.
    editor->setGeometry(option.rect);
}

// ---------------------------------------------------------------------------------------------------

void setUpMetadataTable(QTableView* table, MetadataTableModel* model)
{
    table->setObjectName(QStringLiteral("metadataTable"));
    table->setModel(model);
    // The delegate is parented to the table, so it lives as long as the view.
    table->setItemDelegate(new MetadataDelegate(table));
    // The table's own font: its cells open editors of every kind, which need the room.
    setUpPaneTable(table, PaneTableRows::Regular);
    // A form, not a list: one value is chosen and edited at a time, and a long one wraps.
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(true);
    table->horizontalHeader()->hide();
    // The label column fits its widest label.
    table->horizontalHeader()->setSectionResizeMode(MetadataTableModel::LabelColumn,
                                                    QHeaderView::ResizeToContents);
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setAccessibleName(paneText("Metadata"));
    // Heights follow wrapped text only after a reset; a reload that changes only values does not
    // resize rows, so a longer value keeps its old height until the next reset.
    QObject::connect(model, &QAbstractItemModel::modelReset, table, [table] { table->resizeRowsToContents(); });
}

} // namespace tavlora::ui
