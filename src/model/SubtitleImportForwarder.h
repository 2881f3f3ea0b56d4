#pragma once
// Connects media items to the subtitle file import: installSubtitleFileImport() makes
// MediaItem::importSubtitleFiles() (and the re-read after an encoding change) run a
// SubtitleImportOperation on the operation queue, and hands its results to the item on the main thread.
//
// Kept in this header so the model library does not link the subtitle services: a program that calls
// installSubtitleFileImport() links tavlora_services_subtitles.
//
// The item is found again by its object ID when the results arrive, so an item deleted (or a store
// closed) while its files were read simply receives nothing.

#include "model/EditingEnvironment.h"
#include "model/MediaItem.h"
#include "model/StoreStack.h"
#include "platform/core/Dispatch.h"
#include "platform/store/ManagedObjectContext.h"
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
        // Only the main context of the shared store is reached, and only while it is the one the item
        // lived in: the pointer is compared, never followed, until it is known to be alive.
        StoreStack* stack = StoreStack::shared();
        if (!stack || stack->managedObjectContext() != m_context || !m_context)
            return;
        auto* item = dynamic_cast<MediaItem*>(m_context->objectWithURI(m_itemURI));
        if (item && !item->isDeleted())
            item->addSubtitleObjects(results);
    }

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

} // namespace tavlora
