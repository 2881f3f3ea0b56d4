#pragma once
// Connects media items to the subtitle readers: installSubtitleFileImport() makes
// MediaItem::importSubtitleFiles() (and the re-read after an encoding change) run a
// SubtitleImportOperation on the operation queue, installMatroskaSubtitleRead() makes the item's Matroska
// read run a MatroskaParserOperation there; both hand their results to the item on the main thread.
//
// Kept in this header so the model library does not link the subtitle services: a program that calls
// installSubtitleFileImport() links tavlora_services_subtitles.
//
// The item is found again by its object ID when the results arrive, so an item deleted (or a store
// closed) while its files were read simply receives nothing.

#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"
#include "platform/core/Dispatch.h"
#include "platform/store/ManagedObjectContext.h"
#include "services/subtitles/MatroskaParserOperation.h"
#include "services/subtitles/SubtitleImportOperation.h"

#include <QUrl>

#include <memory>

namespace tavlora {

class SubtitleImportForwarder final : public subtitles::SubtitleImportDelegate {
public:
    explicit SubtitleImportForwarder(const MediaItem* item)
        : m_itemURI(item->uriRepresentation()), m_context(item->managedObjectContext())
    {
    }

    void addSubtitleObjects(const QVariantList& results) override
    {
        if (MediaItem* found = item())
            found->addSubtitleObjects(results);
    }

    // The item, found again on the main thread; null once it is deleted or its store closed.
    MediaItem* item() const { return MediaItem::forURI(m_itemURI, m_context); }

    // Reads paths for item on queue; encoding nullopt means the user's default.
    static void start(MediaItem* item, const QStringList& paths, std::optional<qint64> encoding,
                      OperationQueue& queue = OperationQueue::shared())
    {
        auto forwarder = std::make_shared<SubtitleImportForwarder>(item);
        auto operation = subtitles::SubtitleImportOperation::create(forwarder.get(), paths, encoding);
        queue.addOperation([operation, forwarder] {
            operation->main();
            // The results were handed to the main thread without waiting; this empty task runs after
            // them and keeps the forwarder alive until then.
            runOnMain([forwarder] {});
        });
    }

private:
    QUrl m_itemURI;
    store::ManagedObjectContext* m_context;
};

// Makes media items import subtitle files through SubtitleImportOperation on queue.
inline void installSubtitleFileImport(OperationQueue* queue = nullptr)
{
    EditingEnvironment env = editingEnvironment();
    env.importSubtitleFiles = [queue](MediaItem* item, const QStringList& paths, std::optional<qint64> encoding) {
        SubtitleImportForwarder::start(item, paths, encoding, queue ? *queue : OperationQueue::shared());
    };
    setEditingEnvironment(std::move(env));
}

// Makes media items read the subtitle tracks of Matroska sources through MatroskaParserOperation on
// queue. The read's progress reaches the item on the main thread.
inline void installMatroskaSubtitleRead(OperationQueue* queue = nullptr)
{
    EditingEnvironment env = editingEnvironment();
    env.readMatroskaSubtitles = [queue](MediaItem* item, const QString& path,
                                        std::function<void()> finished) -> std::function<void()> {
        auto forwarder = std::make_shared<SubtitleImportForwarder>(item);
        auto operation = subtitles::MatroskaParserOperation::initWithDelegate(forwarder.get(), path);
        if (!operation)
            return {};
        operation->setProgressHandler([forwarder](double share) {
            runOnMain([forwarder, share] {
                if (MediaItem* found = forwarder->item())
                    found->subtitleLoadingProgress = share;
            });
        });
        (queue ? *queue : OperationQueue::shared()).addOperation([operation, forwarder, finished] {
            operation->main();
            // After the results (handed over without waiting): the item, if still there, stops showing
            // the read.
            runOnMain([forwarder, finished] {
                if (finished && forwarder->item())
                    finished();
            });
        });
        return [operation] { operation->cancel(); };
    };
    setEditingEnvironment(std::move(env));
}

} // namespace tavlora
