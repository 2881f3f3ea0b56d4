#pragma once
// Labelled subtitle texts in many languages and their usual encodings, for measuring the encoding
// guess against uchardet alone. The texts are short SRT files (a few hundred bytes to a few kilobytes);
// the bytes are made with the C library's iconv, so the label is what a converter outside the program
// wrote, never what our own converters think. Shared by the encoding-guess test and its benchmark, so
// both measure the same set.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavlora::test {

struct EncodingFixture {
    QString name;      // "polish windows-1250 short", unique
    QString language;  // "polish"
    QString charset;   // how the bytes were made: an iconv name, "+BOM" when a byte-order mark leads
    QString text;      // what the bytes hold, without a byte-order mark
    QStringList cues;  // each cue's text lines joined by line feeds (a reader adds a closing one)
    QByteArray bytes;
};

// Every fixture, in a fixed order: each of 26 languages in each of its usual legacy encodings at three
// sizes (and again with typographic quotation marks in its Windows code page), then each language in
// UTF-8, UTF-16 and UTF-32 (both byte orders) with and without a byte-order mark, at two sizes. Made once,
// on first use.
const QList<EncodingFixture>& encodingFixtures();

// The fixture of that name from that set; a fatal error when there is none.
const EncodingFixture& encodingFixture(const QString& name);

// The text in charset through iconv, strictly; nullopt when a character has no place in it or iconv does
// not know the charset.
std::optional<QByteArray> iconvEncode(const QString& text, const char* charset);

// Whether a decoded text is the fixture's text: a leading byte-order mark and the difference between
// composed and decomposed accents (Vietnamese code pages store tones as combining marks) do not count.
bool sameText(const QString& decoded, const QString& expected);

// One side of a measurement: a decoded text (empty when it failed) and the charset named for it.
struct DecodeAttempt {
    QString text;
    bool ok = false;
    QString charset;
};

// Our guess against uchardet alone on every fixture. uchardet's side decodes its answer with the best
// this program has (our converters, then iconv), so the comparison is of the guesses, not the decoders.
struct EncodingGuessScore {
    struct Row {
        QString fixture;
        QString ours;     // the charset our guess named, "-" when none
        QString uchardet; // the charset uchardet named, "-" when none
        bool oursRight = false;
        bool uchardetRight = false;
    };
    QList<Row> rows;
    int oursRight = 0;
    int uchardetRight = 0;
    // The rows that either side got wrong, one line each, for a failure message or a report.
    QString missTable() const;
};
EncodingGuessScore scoreEncodingGuesses(const QList<EncodingFixture>& fixtures);

} // namespace tavlora::test
