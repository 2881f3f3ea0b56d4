#pragma once
// The movie layer's registered export components, as plain values for the catalogue seeding, so the
// seeding needs no movie-layer header.

#include <QString>
#include <QtGlobal>
#include <vector>

namespace tavlora {

struct MovieExportComponentInfo {
    QString name;
    QString extension;
    quint32 type = 0;
    quint32 subtype = 0;
    quint32 manufacturer = 0;
    quint32 identifier = 0;
};

// Components of type 'spit' that export to files and may run off the main thread.
std::vector<MovieExportComponentInfo> threadSafeFileExportComponents();

// Whether a registered component has these codes (0 for subtype or manufacturer matches any) and flags
// equal to `flags` under `mask`.
bool hasMovieExportComponent(quint32 type, quint32 subtype, quint32 manufacturer, quint32 flags, quint32 mask);

} // namespace tavlora
