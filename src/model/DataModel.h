#pragma once
// The program's data model: every entity with its attributes, relationships, inverses and delete rules,
// and the class each entity's objects get.
//
// Entity classes follow one pattern (see ExportTask.h): a subclass of store::ManagedObject plus
// EasyFetching<Class> for the class-side fetches, with kEntityName, typed accessors over
// valueForKey()/setValueForKey(), overrides of the life-cycle hooks and of valueForKey() for derived keys,
// and `.factory(factoryOf<Class>())` on its entity in describe() (DataModel.cpp) so fetched and inserted
// objects get the class.
//
// Transformable attributes go through the archive codec. Pictures in them (previewImage, mdArtwork) are
// encoded image bytes (QByteArray, PNG or TIFF); mdArtwork may also hold a QImage, as a fetched poster
// arrives, which the codec's "Image" record (installed by dataModel()) archives as PNG.

#include "platform/store/ManagedObjectModel.h"

#include <memory>

namespace tavlora {

// The version identifier recorded in stores this model saves. At or above 2.4 and with an integer part
// above 1, so the built-in preset refresh flags stay down for stores we wrote.
inline const QString kDataModelVersion = QStringLiteral("3.0");

// The model, made once. Also installs the archive codec for transformable attributes.
std::shared_ptr<const store::ManagedObjectModel> dataModel();

} // namespace tavlora
