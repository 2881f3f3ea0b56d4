/*
 * Checks an exported file by reading it to its end and comparing its length with the length asked
 * for, within a tolerance below and a runaway limit above.
 */
#include "export/ExportedFileCheck.h"

#include "platform/movie/MovieIntegrity.h"

#include <algorithm>

namespace tavlora {

namespace {

QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', 1);
}

} // namespace

double exportLengthShortfallAllowed(double expectedSeconds)
{
    // At least half a second, or 1% of longer lengths: 20 s allows 0.5, and 120 s allows 1.2.
    return std::max(0.5, 0.01 * expectedSeconds);
}

double exportRunawaySeconds(double expectedSeconds)
{
    // Half again plus ten seconds: 120 s gives 190, and a negative length gives 10.
    return 1.5 * std::max(0.0, expectedSeconds) + 10.0;
}

std::optional<Error> checkExportedFileIsWhole(const QString& path, const ExpectedExportLength& expected)
{
    const Result<WrittenMovieLength> read = readWrittenMovieToEnd(path);
    if (!read.ok())
        return Error(kExportResultErrorDomain, kExportResultDamaged, read.error().message);
    const WrittenMovieLength& written = read.value();

    // A result of sound alone (a podcast episode made from a film) is held to the length of the source's
    // sound, which may end before its picture does; a silent result likewise to the picture's.
    double actual = written.seconds;
    std::optional<double> asked = expected.seconds;
    if (!written.pictureSeconds && written.soundSeconds && expected.soundSeconds) {
        actual = *written.soundSeconds;
        asked = expected.soundSeconds;
    } else if (written.pictureSeconds && !written.soundSeconds && expected.pictureSeconds) {
        actual = *written.pictureSeconds;
        asked = expected.pictureSeconds;
    }
    // With no known positive length there is nothing to compare, so a file that reads to its end
    // passes.
    if (!asked || *asked <= 0)
        return std::nullopt;
    // With 60 s asked for, 59.4 is the shortest length that passes.
    if (actual < *asked - exportLengthShortfallAllowed(*asked))
        return Error(kExportResultErrorDomain, kExportResultTooShort,
                     QStringLiteral("The exported file is incomplete: it is %1 seconds long, but %2 seconds were "
                                    "asked for.")
                         .arg(secondsText(actual), secondsText(*asked)));
    // With 60 s asked for, anything over 100 s fails.
    if (actual > exportRunawaySeconds(*asked))
        return Error(kExportResultErrorDomain, kExportResultTooLong,
                     QStringLiteral("The exported file runs %1 seconds, well past the %2 seconds asked for.")
                         .arg(secondsText(actual), secondsText(*asked)));
    return std::nullopt;
}

} // namespace tavlora
