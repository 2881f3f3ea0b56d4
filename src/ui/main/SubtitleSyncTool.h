#pragma once
// The subtitle sync tool: a narrow column beside the preview that moves the drawn subtitle a tenth of a
// second earlier or later while the movie plays, so the user can match it to the speech by ear. Each step
// goes through the track itself (SubtitleObject::nudgeSubtitlesInTime), which shifts the preview and
// keeps the track's stored offset in step; the tool shows that offset.
//
// Thread contract: main thread only.

#include "platform/core/NotificationCenter.h"

#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace tavlora {
class SubtitleObject;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

class SubtitleSyncTool : public QFrame {
    Q_OBJECT
public:
    // The width the preview gives up while the tool shows.
    static constexpr int kWidth = 132;

    // subtitle answers the track being synchronised (the previewed item's enabled one), or null. The tool
    // follows the changes of context, the main thread's context the track lives in (none when null).
    SubtitleSyncTool(store::ManagedObjectContext* context, std::function<SubtitleObject*()> subtitle,
                     QWidget* parent = nullptr);
    ~SubtitleSyncTool() override;

    // Moves the track; below 0 earlier. Nothing happens without a track or a preview to move.
    void nudge(int direction);
    // Shows the current track's name and offset, and enables the buttons when there is one.
    void refresh();
    QString offsetText() const;

signals:
    // The close button was pressed.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<SubtitleObject*()> m_subtitle;
    QLabel* m_track = nullptr;
    QLabel* m_offset = nullptr;
    QToolButton* m_earlier = nullptr;
    QToolButton* m_later = nullptr;
    NotificationCenter::Token m_storeToken;
};

// The offset as the tool shows it: a sign and one decimal ("+0.3 s", "-1.2 s", "0.0 s").
QString syncOffsetText(double seconds);

} // namespace tavlora::ui
