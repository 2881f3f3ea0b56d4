#pragma once
// What the subtitle operations hand their delegate, as the import and Matroska tests check it: how often
// it was called, whether on the main thread, and every result in the order received.

#include "platform/core/Dispatch.h"
#include "services/subtitles/SubtitleImportOperation.h"
#include "toolkit/SubtitleItem.h"

#include <QList>
#include <QVariant>
#include <QVariantList>

namespace tavlora::test {

class RecordingDelegate : public subtitles::SubtitleImportDelegate {
public:
    void addSubtitleObjects(const QVariantList& results) override
    {
        ++calls;
        onMainThread = isMainThread();
        received += results;
    }
    int calls = 0;
    bool onMainThread = false;
    QVariantList received;
};

// The cues of one result (a subtitleImportResult map).
inline QList<SubtitleItem> cuesOf(const QVariant& result)
{
    return result.toMap().value(subtitles::keys::kSubtitlesArray).value<QList<SubtitleItem>>();
}

} // namespace tavlora::test
