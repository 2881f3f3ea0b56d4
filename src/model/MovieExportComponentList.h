#pragma once
// The movie layer's registered export components, as plain values for the catalogue seeding. The movie
// layer's component type and the store's ExportComponent entity class share a name (tavlora::
// ExportComponent), so the two headers are kept apart: only MovieExportComponentList.cpp sees the movie
// layer's. NOTE: a program that links both types has two different definitions of one class; until one
// is renamed, only the application's launch code calls threadSafeFileExportComponents().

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

} // namespace tavlora
