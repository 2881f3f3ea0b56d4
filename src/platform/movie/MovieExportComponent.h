#pragma once
// The registry of our movie-export components: each writes one kind of file (a container with its usual
// codecs) from a movie, with a settings dictionary (ExportSettings.h). They are found by type 'spit',
// subtype and manufacturer, like the export components of the platform the program comes from.

#include "platform/movie/Movie.h"

#include <QVariantMap>
#include <vector>

namespace tavlora {

inline constexpr OSType kMovieExportType = osType("spit");

// Component flags.
inline constexpr quint32 kCanMovieExportFiles = 1u << 4;            // 16: exports to files
inline constexpr quint32 kHasMovieExportUserInterface = 1u << 5;    // 32: has a settings editor
inline constexpr quint32 kCanMovieExportFromProcedures = 1u << 15;
inline constexpr quint32 kMovieExportNeedsPicture = 1u << 20;       // a movie without a picture cannot go
inline constexpr quint32 kComponentIsThreadSafe = 1u << 28;         // may run off the main thread

struct MovieExportComponent {
    OSType type = kMovieExportType;
    OSType subtype = 0;
    OSType manufacturer = 0;
    quint32 flags = 0;
    QString name;
    QString extension;          // file name extension, without the dot
    quint32 identifier = 0;     // unique among the registered components
    QVariantMap defaultSettings; // container and codecs; see ExportSettings.h

    bool writesPictures() const { return defaultSettings.value(QStringLiteral("videoEnabled"), true).toBool(); }
    QString container() const { return defaultSettings.value(QStringLiteral("container")).toString(); }
};

namespace ExportComponents {

// Every registered component, in a stable order.
const std::vector<MovieExportComponent>& all();
// Components of a type whose flags, masked, equal `flags & mask`; subtype or manufacturer 0 match any.
std::vector<MovieExportComponent> find(OSType type, OSType subtype, OSType manufacturer, quint32 flags, quint32 mask);
// The component with this subtype and manufacturer, or null.
const MovieExportComponent* componentWith(OSType subtype, OSType manufacturer);

} // namespace ExportComponents
} // namespace tavlora
