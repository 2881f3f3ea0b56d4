/*
 * Shows the current item's tracks in a read-only table built on StoreTableModel, whose first
 * column is a check box that only sound tracks carry. Ticking that box and pressing Space on the
 * current row both go through setTrackEnabled, which changes the track and then closes an undo
 * step. reload() points the model at the item's tracks, ordered by trackIndex, and shows a note
 * below the table when the item's preset is not an ffmpeg one.
 */
#include "ui/items/TracksPane.h"

#include "model/Language.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/TrackObject.h"
#include "ui/items/PaneTables.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

TrackObject* asTrack(store::ManagedObject* object) { return dynamic_cast<TrackObject*>(object); }

// A read-only text column: the text, and the same text as the tool tip (cells are narrow).
StoreTableModel::Column textColumn(const char* header, QString (*text)(const TrackObject*))
{
    // The lambda copies the function pointer, so the column keeps no reference to this helper's
    // arguments. Rows that are not tracks give an empty value for every role.
    return {header, [text](store::ManagedObject* object, int role) -> QVariant {
                const TrackObject* track = asTrack(object);
                if (track && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
                    return text(track);
                return {};
            }};
}

} // namespace

TracksPane::TracksPane(QWidget* parent)
    : ItemPane(parent), m_table(new QTableView(this)), m_presetNote(new QLabel(this))
{
    const QList<StoreTableModel::Column> columns = {
        {QT_TRANSLATE_NOOP("MainWindow", "Use"),
         [](store::ManagedObject* object, int role) -> QVariant {
             const TrackObject* track = asTrack(object);
             // Non-sound rows return nothing for every role, so they show no check box; this
             // matches the flags below.
             if (!track || !track->isAudioTrack())
                 return {};
             if (role == Qt::CheckStateRole)
                 return track->isEnabled() ? Qt::Checked : Qt::Unchecked;
             if (role == Qt::ToolTipRole)
                 return paneText("Keep this sound track in ffmpeg exports");
             if (role == Qt::AccessibleTextRole)
                 return track->isEnabled() ? paneText("Used") : paneText("Not used");
             return {};
         },
         [this](store::ManagedObject* object, const QVariant& value, int role) {
             TrackObject* track = asTrack(object);
             // The edit is refused for any role other than the check state, so the model reports
             // that nothing changed.
             if (!track || role != Qt::CheckStateRole)
                 return false;
             // The check state arrives as an int, so Qt::Checked (2) means on and any other value
             // means off.
             setTrackEnabled(track, value.toInt() == Qt::Checked);
             return true;
         },
         [](store::ManagedObject* object) {
             const TrackObject* track = asTrack(object);
             // Only sound rows get the user-checkable flag; other rows get no flags at all.
             return track && track->isAudioTrack() ? Qt::ItemIsUserCheckable : Qt::NoItemFlags;
         }},
        textColumn(QT_TRANSLATE_NOOP("MainWindow", "Name"), [](const TrackObject* t) { return t->name(); }),
        textColumn(QT_TRANSLATE_NOOP("MainWindow", "Kind"),
                   [](const TrackObject* t) { return kindName(t->mediaType()); }),
        textColumn(QT_TRANSLATE_NOOP("MainWindow", "Format"), [](const TrackObject* t) { return t->format(); }),
        textColumn(QT_TRANSLATE_NOOP("MainWindow", "Language"),
                   [](const TrackObject* t) { return Language::displayNameForLanguageCode(t->languageTwoCharCode()); }),
    };
    m_model = new StoreTableModel(columns, this);

    m_table->setObjectName(QStringLiteral("tracksTable"));
    m_table->setModel(m_model);
    setUpPaneTable(m_table);
    m_table->setAccessibleName(paneText("Tracks"));
    // Space acts on the current row only, so a single selection keeps that row plain to the user.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Edit triggers are off, so the Space key reaches setTrackEnabled only through this filter.
    m_table->installEventFilter(this);
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(24);
    // Short columns fit what they hold; the format, the longest text, takes the rest and elides.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(NameColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(FormatColumn, QHeaderView::Stretch);
    m_table->setColumnWidth(NameColumn, m_table->fontMetrics().averageCharWidth() * 16);
    addEmptyTableText(m_table, QT_TRANSLATE_NOOP("MainWindow", "No Tracks"));

    m_presetNote->setObjectName(QStringLiteral("tracksPresetNote"));
    m_presetNote->setWordWrap(true);
    m_presetNote->setFont(m_table->font());
    m_presetNote->setForegroundRole(QPalette::PlaceholderText);
    m_presetNote->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_presetNote);
    reloadNow();
}

TracksPane::~TracksPane() = default;

QString TracksPane::kindName(const QString& mediaType)
{
    static const QList<std::pair<const char*, const char*>> kinds = {
        {"vide", QT_TRANSLATE_NOOP("MainWindow", "Video")},
        {"soun", QT_TRANSLATE_NOOP("MainWindow", "Sound")},
        {"text", QT_TRANSLATE_NOOP("MainWindow", "Text")},
        {"sbtl", QT_TRANSLATE_NOOP("MainWindow", "Subtitles")},
        {"subp", QT_TRANSLATE_NOOP("MainWindow", "Subtitles")},
        {"clcp", QT_TRANSLATE_NOOP("MainWindow", "Captions")},
        {"tmcd", QT_TRANSLATE_NOOP("MainWindow", "Timecode")},
        {"meta", QT_TRANSLATE_NOOP("MainWindow", "Metadata")},
    };
    for (const auto& [type, name] : kinds)
        if (mediaType == QLatin1String(type))
            return paneText(name);
    // Type codes missing from the table are shown as they are, only trimmed, so "abc " shows as
    // "abc".
    return mediaType.trimmed();
}

QList<TrackObject*> TracksPane::listedTracks() const { return m_model->objects<TrackObject>(); }

void TracksPane::setTrackEnabled(TrackObject* track, bool enabled)
{
    // Picture and text tracks are not chosen here: setting one would turn every sound track off.
    if (!track || track->isDeleted() || !track->isAudioTrack() || track->isEnabled() == enabled)
        return;
    track->setEnabled(enabled);
    endUndoStep();
}

void TracksPane::reload()
{
    MediaItem* item = mediaItem();
    m_model->showRowsOf(item, QLatin1String(TrackObject::kEntityName), {{QStringLiteral("trackIndex"), true}});
    m_table->setEnabled(item != nullptr);

    // Only ffmpeg exports read the choice; say so while the item's preset is another kind.
    const QList<TrackObject*> tracks = item ? item->tracks() : QList<TrackObject*>();
    const bool hasSound = std::any_of(tracks.begin(), tracks.end(), [](const TrackObject* t) { return t->isAudioTrack(); });
    QString note;
    // When hasSound is true the list is not empty, so first() is valid and item is not null. The
    // preset check reads the first track only.
    if (hasSound && !tracks.first()->usesFFMPEGPreset()) {
        const auto* preset = dynamic_cast<const Preset*>(item->preset());
        // A nameless or missing preset gets the general sentence instead of one that quotes its
        // name.
        note = preset && !preset->name().isEmpty()
                   ? paneText("The sound track chosen here applies to ffmpeg presets only; “%1” is not one.")
                         .arg(preset->name())
                   : paneText("The sound track chosen here applies to ffmpeg presets only.");
    }
    // An empty note hides the label, so no blank space is left below the table.
    m_presetNote->setText(note);
    m_presetNote->setVisible(!note.isEmpty());
}

bool TracksPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            // The Space key is consumed even when the current row gives no track, so the view does
            // nothing else with it. Otherwise the state of the current track is flipped.
            if (TrackObject* track = asTrack(m_model->objectAt(m_table->currentIndex().row())))
                setTrackEnabled(track, !track->isEnabled());
            return true;
        }
    }
    // Keys other than a plain Space, and all events from other objects, go on to the base class.
    return ItemPane::eventFilter(watched, event);
}

} // namespace tavlora::ui
