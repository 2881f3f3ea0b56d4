#pragma once
// The tracks page of the item view: the tracks of the item's source movie in file order, with their
// name, kind, format and language, and a check box on each sound track that chooses the one an ffmpeg
// export keeps (checking one unchecks the others; none checked exports no sound). Picture and text
// tracks carry no check box: the export keeps them as its preset says whatever their flag. A quiet line
// says so when the item's preset is not an ffmpeg preset, which ignores the choice.
//
// Space toggles the current row's sound track. The table follows the store by itself.
//
// Thread contract: main thread only.

#include "ui/items/ItemPane.h"

class QLabel;
class QTableView;

namespace tavlora {
class TrackObject;
}

namespace tavlora::ui {

class StoreTableModel;

class TracksPane : public ItemPane {
    Q_OBJECT
public:
    enum Column { EnabledColumn, NameColumn, KindColumn, FormatColumn, LanguageColumn };

    explicit TracksPane(QWidget* parent = nullptr);
    ~TracksPane() override;

    QTableView* tableView() const { return m_table; }
    StoreTableModel* model() const { return m_model; }
    // The line about ffmpeg presets; hidden while it does not apply.
    QLabel* presetNote() const { return m_presetNote; }

    QList<TrackObject*> listedTracks() const;
    // Whether the row's track is the sound track kept; the choice is made on sound tracks only.
    void setTrackEnabled(TrackObject* track, bool enabled);

    // "Video", "Sound", "Text"... for a track's media type; the type itself when it has no name here.
    static QString kindName(const QString& mediaType);

protected:
    void reload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* m_table;
    StoreTableModel* m_model;
    QLabel* m_presetNote;
};

} // namespace tavlora::ui
