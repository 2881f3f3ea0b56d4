/*
 * Lists movie export components through ExportComponents::find. One function keeps only the file
 * exporters flagged thread-safe and copies their identifying fields into info records. The other
 * reports whether any component matches a given type, subtype, manufacturer and flag mask.
 */
#include "model/MovieExportComponentList.h"

#include "platform/movie/MovieExportComponent.h"

namespace tavlora {

std::vector<MovieExportComponentInfo> threadSafeFileExportComponents()
{
    std::vector<MovieExportComponentInfo> out;
    for (const MovieExportComponent& c : ExportComponents::find(kMovieExportType, 0, 0, kCanMovieExportFiles, kCanMovieExportFiles)) {
        if (!(c.flags & kComponentIsThreadSafe))
            continue;
        out.push_back({c.name, c.extension, c.type, c.subtype, c.manufacturer, c.identifier});
    }
    return out;
}

bool hasMovieExportComponent(quint32 type, quint32 subtype, quint32 manufacturer, quint32 flags, quint32 mask)
{
    return !ExportComponents::find(type, subtype, manufacturer, flags, mask).empty();
}

} // namespace tavlora
