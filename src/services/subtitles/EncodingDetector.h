#pragma once
// Guesses the character set of a subtitle file's bytes. uchardet names the charset; the confidence is the
// one ICU's charset detector gives for that same charset (0 when ICU does not list it), because the
// uchardet we build on reports none. The name is turned into the program's encoding number.

#include "platform/text/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace tavlora::subtitles {

struct EncodingGuess {
    QString charsetName;                          // uchardet's name, e.g. "WINDOWS-1250"; empty when it has none
    double confidence = 0.0;                      // 0 to 1
    std::optional<text::StringEncoding> encoding; // the number for charsetName, when the program knows it
    QString mimeName; // the charset's MIME name ("windows-1250"); charsetName when the program does not know it
};

class EncodingDetector {
public:
    static EncodingGuess detect(const QByteArray& bytes);

    // uchardet's charset name for the bytes; empty when it cannot tell.
    static QString uchardetCharset(const QByteArray& bytes);
    // ICU's confidence (0 to 1) that the bytes are in charsetName, names compared without regard to case;
    // 0 when ICU does not list that charset for them.
    static double icuConfidence(const QByteArray& bytes, const QString& charsetName);

    // The sum of the Central European score table over the bytes: files that uchardet calls
    // "windows-1250" with a sum of 0 or less are more likely Western European (windows-1252).
    static qint64 windows1250Score(const QByteArray& bytes);
};

} // namespace tavlora::subtitles
