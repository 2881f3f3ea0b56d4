#pragma once
// Guesses the character set of a subtitle file's bytes and decodes them with it.
//
// Some bytes tell their encoding themselves, and the guess is then certain (confidence 1): a byte-order
// mark, plain ASCII, valid UTF-8 with non-ASCII characters. UTF-16 and UTF-32 without a mark are told by
// where their NUL bytes fall: a subtitle file's framing (numbers, times, "-->", line ends) is ASCII, so
// in UTF-16 one byte in two, and in UTF-32 three bytes in four, are NUL at fixed places, which no 8-bit
// text has. Everything else is uchardet's guess.
//
// uchardet reports no confidence, so the confidence is that of ICU's charset detector for the same
// charset: names compared through the program's encoding numbers and ICU's aliases, or, for different
// charsets, by whether they read these bytes as the same text (ISO-8859-1 and windows-1252 agree on a
// file without bytes 0x80 to 0x9F); 0 when ICU lists no such charset.
//
// Two corrections to uchardet:
// - "windows-1250" is kept when ICU backs it: it lists windows-1250 or ISO-8859-2 with at least half the
//   confidence it has in windows-1252 or ISO-8859-1 (it lists ISO-8859-2 for almost any Latin text, but
//   mostly far below the Western reading). Only when ICU does not back it does the Central European score
//   table decide, a sum of 0 or less meaning Western European (windows-1252). Consulted always, the table
//   turned more than a third of the Czech, Polish, Hungarian and Croatian texts that uchardet rightly
//   called windows-1250 into windows-1252.
// - An ISO charset whose reading of the file has C1 control characters (bytes 0x80 to 0x9F, which no text
//   holds) gives way to the Windows code page built on it, and KOI8-R gives way to KOI8-U when it reads
//   Ukrainian letters as box-drawing characters.

#include "platform/text/TextEncoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavlora::subtitles {

struct EncodingGuess {
    // The charset found: uchardet's name ("WINDOWS-1250"), or, where the bytes tell it themselves, "UTF-8",
    // "UTF-16", "UTF-32" (with a byte-order mark), "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE" (without
    // one) or "ASCII"; empty when nothing names one.
    QString charsetName;
    double confidence = 0.0;                      // 0 to 1
    std::optional<text::StringEncoding> encoding; // the number for charsetName, when the program knows it
    QString mimeName; // the charset's MIME name ("windows-1250"); charsetName when the program does not know it
};

// A file's bytes decoded as the subtitle import decodes a file whose encoding it must guess.
struct GuessedText {
    EncodingGuess guess;
    // The guess is taken as certain: confidence at least kSureConfidence, and not "windows-1250" (which
    // is too easily confused with Western European text to ever be certain).
    bool confident = false;
    bool ok = false;  // some encoding decoded the bytes
    QString text;     // the decoded text; empty when !ok
    std::optional<text::StringEncoding> encoding; // the encoding that decoded the text, when it has a number
    QString charsetName;                          // the charset that decoded the text, or the one tried last
    QStringList notes; // what went wrong on the way, one log line each, in order

    // Whether `encoding` may be reported as the encoding used.
    bool sure() const { return confident && ok && encoding.has_value(); }
};

class EncodingDetector {
public:
    static constexpr double kSureConfidence = 0.6;

    // The guess alone.
    static EncodingGuess detect(const QByteArray& bytes);
    // The guess and the text. When the guessed charset does not decode the bytes, windows-1250 and
    // windows-1252 stand in for each other, and any other charset falls back to ASCII.
    static GuessedText decodeGuessing(const QByteArray& bytes);

    // uchardet's charset name for the bytes; empty when it cannot tell.
    static QString uchardetCharset(const QByteArray& bytes);
    // ICU's confidence (0 to 1) that the bytes are in charsetName, or in a charset that reads them as the
    // same text (see above); 0 when ICU lists no such charset for them.
    static double icuConfidence(const QByteArray& bytes, const QString& charsetName);
    // "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE" when the bytes, which have no byte-order mark,
    // have NUL bytes where that encoding puts them and decode strictly in it to text without control
    // characters other than tab, line feed, form feed and carriage return; empty otherwise.
    static QString unicodeWithoutByteOrderMark(const QByteArray& bytes);

    // The sum of the Central European score table over the bytes: files that uchardet calls
    // "windows-1250" with a sum of 0 or less are more likely Western European (windows-1252). Consulted
    // only when ICU does not back uchardet's answer.
    static qint64 windows1250Score(const QByteArray& bytes);
};

} // namespace tavlora::subtitles
