#pragma once
// The errors of the export records' decoders (ExportJob.h, ExportPayloads.h). Both programs read these
// records from each other, so a decoder answers an Error for anything unexpected instead of guessing.

#include <QString>

namespace tavlora {

inline const QString kExportJobErrorDomain = QStringLiteral("ExportJob");

enum ExportJobErrorCode {
    kExportJobUnreadable = 1, // not an archive, or a damaged one; the message carries the archive's reason
    kExportJobMalformed = 2,  // a sound archive of the wrong shape: not a dictionary or list, a value of
                              // the wrong type, a number out of range
};

} // namespace tavlora
