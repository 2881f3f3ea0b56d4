#pragma once
// The subtitles page of the item view: the item's subtitle tracks in a table (which one is enabled, its
// language, its file, how many lines, the text encoding it was read with, and its time offset), buttons to
// add, remove, edit and export tracks, a progress bar while the tracks of a Matroska source are read, and
// the pop-up of subtitle search sites. Subtitle files dropped on the table are imported.
//
// The table follows the store by itself; reload() brings the buttons, the pop-up's sites and the
// language and encoding lists the table's editors offer in line. The Matroska read reports its progress
// on the item object only, not in the store, so while the page shows it looks at it a few times a second.
//
// Thread contract: main thread only, like the store's main context.

#include "platform/store/ManagedObjectID.h"
#include "ui/items/ItemPane.h"
#include "ui/items/PaneTables.h"

#include <QVariant>

class QComboBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace tavlora::ui {

// The files of a drop that the subtitle table takes: local files whose extension is exactly (letter case
// included) one of the subtitle extensions, in the order of the drop. Empty: the drop is refused.
QStringList subtitleFilesInDrop(const QList<QUrl>& urls);

class SubtitlesPane : public ItemPane {
    Q_OBJECT
public:
    enum Column { EnabledColumn, LanguageColumn, FileColumn, LinesColumn, EncodingColumn, OffsetColumn, ColumnCount };

    // One item of the language or encoding list: what is shown and what is stored.
    struct Choice {
        QString name;
        QVariant value;
        bool operator==(const Choice&) const = default;
    };

    explicit SubtitlesPane(QWidget* parent = nullptr);
    ~SubtitlesPane() override;

    QTableView* tableView() const { return m_table; }
    StoreTableModel* tableModel() const { return m_model; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* editLinesButton() const { return m_editButton; }
    QToolButton* exportButton() const { return m_exportButton; }
    QAction* exportSRTAction() const { return m_exportSRT; }
    QAction* exportSTLAction() const { return m_exportSTL; }
    QComboBox* searchPopUp() const { return m_searchPopUp; }
    QProgressBar* progressBar() const { return m_progress; }

    // The track of a table row; null past the rows or for a track that is gone.
    SubtitleObject* subtitleAt(int row) const;
    QList<SubtitleObject*> selectedSubtitles() const; // in row order

    // The languages (value: the two-letter code) and encodings (value: the encoding number) the editors
    // offer. The encoding column shows the name of the track's encoding from this list.
    const QList<Choice>& languages() const { return m_languages; }
    const QList<Choice>& encodings() const { return m_encodings; }

    // A track taken from the source movie: it has no file to read again in another encoding.
    static bool isEmbedded(const SubtitleObject* subtitle);

    // The actions behind the controls. Editing opens the lines of the first selected track; with no
    // track selected there is nothing to edit (and the button is off).
    void removeSelectedSubtitles();
    void editSubtitleEntries();
    // Searches with the site at this index of the search pop-up; the first item (the pop-up's title) and
    // an index past the sites do nothing.
    void searchSubtitlesUsingTemplate(int popUpIndex);
    // The subtitle files of a drop go to the item's import; false (nothing imported) when there are none.
    bool importDroppedFiles(const QMimeData* data);

    // Reads the item's loading progress again (what the page does a few times a second while shown).
    void refreshLoadingState();

protected:
    void reload() override;
    void actionsChanged() override;
    void poll() override;

private:
    QList<StoreTableModel::Column> columns();
    QString encodingName(qint64 encoding) const;
    void reloadChoices(store::ManagedObjectContext* context);
    void reloadSearchTemplates(store::ManagedObjectContext* context);
    void updateButtons();

    QList<Choice> m_languages;
    QList<Choice> m_encodings;
    QTableView* m_table;
    StoreTableModel* m_model;
    QPushButton* m_addButton;
    QPushButton* m_removeButton;
    QPushButton* m_editButton;
    QToolButton* m_exportButton;
    QAction* m_exportSRT;
    QAction* m_exportSTL;
    QComboBox* m_searchPopUp;
    QProgressBar* m_progress;
    QList<store::ManagedObjectID> m_templates; // the pop-up's sites after its first item
    QStringList m_templateTitles;
};

} // namespace tavlora::ui
