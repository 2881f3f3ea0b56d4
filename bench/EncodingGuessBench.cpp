// The subtitle import's encoding guess against uchardet alone, on the labelled fixtures the tests use:
// short SRT texts in 26 languages, each in its usual legacy encodings at three sizes and in UTF-8, UTF-16
// and UTF-32 with and without a byte-order mark, all made with iconv (tests/services/subtitles/
// EncodingFixtures.h).
//
//   bench_encoding_guess [--misses]
//
// A fixture counts as read right when the decoded text is the text it was made from. uchardet's side
// decodes its answer with everything the program has (our converters, then iconv), so the two sides
// differ only in the guess. Prints both counts and their ratio, and with --misses every fixture that
// either side reads wrong. The goal is ours / uchardet >= 1; a missed goal exits 1. The time each side
// takes over the whole set is printed for information only (the machine is shared).

#include "BenchSupport.h"
#include "EncodingFixtures.h"
#include "services/subtitles/EncodingDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>

using namespace tavlora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(bench::quietMessages);
    const bool misses = argc > 1 && std::strcmp(argv[1], "--misses") == 0;
    if (argc > 2 || (argc == 2 && !misses)) {
        std::fprintf(stderr, "usage: bench_encoding_guess [--misses]\n");
        return 2;
    }

    const QList<test::EncodingFixture> fixtures = test::encodingFixtures();
    const test::EncodingGuessScore score = test::scoreEncodingGuesses(fixtures);
    if (score.uchardetRight == 0)
        bench::fail(QStringLiteral("uchardet alone read no fixture right; the fixtures are broken"));

    // Time of the guesses alone, without the comparison of texts.
    QElapsedTimer timer;
    timer.start();
    for (const test::EncodingFixture& f : fixtures)
        subtitles::EncodingDetector::decodeGuessing(f.bytes);
    const double oursMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    for (const test::EncodingFixture& f : fixtures) {
        bool ok = false;
        text::decodeCharset(f.bytes, subtitles::EncodingDetector::uchardetCharset(f.bytes), &ok);
    }
    const double uchardetMs = double(timer.nsecsElapsed()) / 1e6;

    qlonglong bytes = 0;
    for (const test::EncodingFixture& f : fixtures)
        bytes += f.bytes.size();
    const double ratio = double(score.oursRight) / double(score.uchardetRight);
    std::printf("fixtures: %lld (%lld bytes in all)\n", qlonglong(fixtures.size()), bytes);
    std::printf("read right: ours %d, uchardet alone %d\n", score.oursRight, score.uchardetRight);
    // The same by kind of encoding (the fixtures and the rows are in the same order).
    const auto kindOf = [](const QString& charset) {
        if (!charset.startsWith(u"UTF-"))
            return 0;
        return charset.endsWith(u"+BOM") ? 1 : 2;
    };
    const char* const kinds[] = {"legacy code pages", "Unicode with a byte-order mark", "Unicode without one"};
    for (int kind = 0; kind < 3; ++kind) {
        int count = 0;
        int ours = 0;
        int theirs = 0;
        for (qsizetype i = 0; i < fixtures.size(); ++i) {
            if (kindOf(fixtures[i].charset) != kind)
                continue;
            ++count;
            ours += score.rows[i].oursRight ? 1 : 0;
            theirs += score.rows[i].uchardetRight ? 1 : 0;
        }
        std::printf("  %-32s %4d fixtures: ours %4d, uchardet alone %4d\n", kinds[kind], count, ours, theirs);
    }
    std::printf("time over the set: ours %.1f ms, uchardet alone %.1f ms (information only)\n", oursMs, uchardetMs);
    if (misses)
        std::printf("%s", qPrintable(score.missTable()));
    std::printf("ours / uchardet alone: %.3f (goal >= 1)\n", ratio);
    if (score.oursRight < score.uchardetRight) {
        std::printf("GOAL MISSED: the guess reads fewer fixtures right than uchardet alone\n");
        return 1;
    }
    return 0;
}
