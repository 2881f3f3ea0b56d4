#pragma once
// Writing a movie out as a new file: flattened into a self-contained QuickTime movie, or exported by one
// of our export components, which encodes the picture and sound of the movie's enabled tracks with the
// component's codecs and the given settings (ExportSettings.h). Added text tracks and the chapter list go
// along where the container can carry them. The target is replaced only when the write succeeds.

#include "platform/movie/MovieExportComponent.h"
#include "platform/movie/Movie.h"

#include <QVariantMap>
#include <functional>

namespace tavlora {

// progress gets 0..1; returning false from it cancels the write (error MovieErrorCancelled).
using MovieWriteProgress = std::function<bool(double)>;

// With kMovieFlattenAttribute: flattenToFile. Otherwise kMovieExportAttribute with the component's
// kMovieExportTypeAttribute and kMovieExportManufacturerAttribute and optional
// kMovieExportSettingsAttribute bytes. Anything else is an error.
bool writeMovieToFile(const Movie& movie, const QString& path, const QVariantMap& attributes, Error* error = nullptr,
                      const MovieWriteProgress& progress = {});

bool exportMovie(const Movie& movie, const QString& path, const MovieExportComponent& component,
                 const QVariantMap& settings, Error* error = nullptr, const MovieWriteProgress& progress = {});

// The picture track an export encodes: the first enabled one with media of its own (not the chapter
// track); null when there is none.
const MovieTrack* exportedPictureTrack(const Movie& movie);

} // namespace tavlora
