#include "model/CatalogueEntities.h"

#include "model/DataModel.h"
#include "model/Destination.h"
#include "model/Preset.h"

#include <mutex>

namespace tavlora {

void registerCatalogueEntityClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The model is shared and read-only once stores use it; the classes are attached here, before
        // any context has made an object of these entities.
        auto model = dataModel();
        auto attach = [&](const char* entity, store::ObjectFactory factory) {
            auto* description = const_cast<store::EntityDescription*>(model->entityNamed(QLatin1String(entity)));
            if (description && !description->objectFactory())
                description->factory(std::move(factory));
        };
        attach(Preset::kEntityName, [] { return std::make_unique<Preset>(); });
        attach(Destination::kEntityName, [] { return std::make_unique<Destination>(); });
    });
}

} // namespace tavlora
