/*
 * Encodes and checks the single-byte yes-or-no answer the application sends back to each progress
 * report.
 */
#include "export/HelperProtocol.h"

#include "export/ExportError.h"

namespace tavlora {

QByteArray encodeContinueAnswer(bool goOn)
{
    return QByteArray(1, goOn ? '\1' : '\0');
}

Result<bool> decodeContinueAnswer(const QByteArray& body)
{
    // Anything but exactly one byte of 0 or 1 is refused, so an empty or longer body never reads
    // as stop.
    if (body.size() != 1 || (body.at(0) != '\0' && body.at(0) != '\1'))
        return Error(kExportJobErrorDomain, kExportJobMalformed,
                     QStringLiteral("The answer to a progress report is not a yes or a no (%1 bytes).").arg(body.size()));
    return body.at(0) == '\1';
}

} // namespace tavlora
