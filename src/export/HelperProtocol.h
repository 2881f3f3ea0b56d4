#pragma once
// The conversation between the application and the export helper over the link: the method names both
// programs use, and the one answer that is not an export record.
//
//   application -> helper  registerClient (empty body; empty answer), before every export
//   application -> helper  exportMovie (an ExportJob; answered with an ExportOutcome when it ends)
//   helper -> application  movieShouldContinueOperation (an ExportProgress; answered go on or stop),
//                          any number of times while exportMovie runs

#include "platform/core/Error.h"

#include <QByteArray>
#include <QString>

namespace tavlora {

// Environment the application gives the helper it starts (the helper takes no arguments):
//   TAVLORA_RUNTIME_DIR  the private runtime folder to listen in (else the standard one)
//   TAVLORA_PARENT_PID   the application's process id: a helper whose parent is already gone ends at once
//   TAVLORA_SCRATCH_DIR  the scratch folder the application expects its outputs in (else the standard one)
inline const char* const kHelperRuntimeDirVariable = "TAVLORA_RUNTIME_DIR";
inline const char* const kHelperScratchDirVariable = "TAVLORA_SCRATCH_DIR";
inline const char* const kHelperParentPidVariable = "TAVLORA_PARENT_PID";

inline const QString kRegisterClientMethod = QStringLiteral("registerClient");
inline const QString kExportMovieMethod = QStringLiteral("exportMovie");
inline const QString kShouldContinueMethod = QStringLiteral("movieShouldContinueOperation");

// The answer to a progress report: one byte, 1 to go on, 0 to stop.
QByteArray encodeContinueAnswer(bool goOn);
Result<bool> decodeContinueAnswer(const QByteArray& body);

} // namespace tavlora
