// Adds two subtitle tracks, a chapter list and tags to an MP4 file in place, the way an export's
// post-processing does, and prints how long it took and the process's peak memory.
//
//   bench_mp4_edit <file.mp4> <cues per track> <chapters> <seconds between chapters> [--header-first]
//   bench_mp4_edit --header-room <samples>
//
// With --header-first the edit is followed by putting the movie box in front, as an export's
// post-processing does; --header-room prints the room a writer reserves at the front of a file with that
// many samples, which bench/run gives ffmpeg when it makes the header-first fixtures.
//
// One edit per run: bench/run hands every run a fresh copy of the same input, already on disk, so no run
// edits a file that an earlier run grew. The time runs from opening the file until the edited file is
// synced to disk, the same end point that bench/run gives the ffmpeg remux it compares against.
// The cues and chapters match the SubRip and chapter files that bench/run gives ffmpeg for the same job.

#include "BenchSupport.h"
#include "mp4/ZVMP4File.h"
#include "platform/mp4/Mp4File.h"
#include "toolkit/SubtitleItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

using namespace tavlora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--header-room") == 0) {
        std::printf("%llu\n", static_cast<unsigned long long>(mp4::Mp4File::headerRoomForSamples(std::strtoull(argv[2], nullptr, 10))));
        return 0;
    }
    const bool headerFirst = argc == 6 && std::strcmp(argv[5], "--header-first") == 0;
    if (argc != 5 && !headerFirst) {
        std::fprintf(stderr, "usage: %s file.mp4 cues chapters chapter-seconds [--header-first]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int cues = std::atoi(argv[2]);
    const int chapters = std::atoi(argv[3]);
    const int chapterSeconds = std::atoi(argv[4]);

    QVariantList english, german;
    for (int i = 0; i < cues; ++i) {
        SubtitleItem a, b;
        a.setLine(QStringLiteral("<i>Line %1</i>\n").arg(i + 1));
        b.setLine(QStringLiteral("Zeile %1\n").arg(i + 1));
        a.begin_time = b.begin_time = quint32(i) * 4000 + 1000;
        a.end_time = b.end_time = quint32(i) * 4000 + 3000;
        english << QVariant::fromValue(a);
        german << QVariant::fromValue(b);
    }
    QVariantList chapterList;
    for (int i = 0; i < chapters; ++i)
        chapterList << QVariantMap{{"startTime", double(i * chapterSeconds)}, {"name", QStringLiteral("Chapter %1").arg(i + 1)}};

    QElapsedTimer timer;
    timer.start();
    Error error;
    auto file = ZVMP4File::initWithFile(path, nullptr, &error);
    if (!file) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], qPrintable(error.message));
        return 1;
    }
    const quint32 band = quint32(file->movieHeight() * 0.15);
    file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict({{"subtitlesArray", english}}, 0, band, "English"));
    file->addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict({{"subtitlesArray", german}}, 0, band, "German"));
    file->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapterList));
    ZVMP4Metadata& tags = file->metadata();
    tags.tagsDict().insert("Name", "Benchmark");
    tags.tagsDict().insert("Artist", "Tavlora");
    tags.tagsDict().insert("Description", "Two subtitle tracks, chapters and tags");
    tags.setMediaKind(9);
    tags.setIsEdited(true);
    file->iTunesFriendlyTrackGroups();
    if (!file->updateMP4File(&error)) {
        std::fprintf(stderr, "edit failed: %s\n", qPrintable(error.message));
        return 1;
    }
    // As an export's post-processing does it: the header first, with no more room than a finished file keeps.
    if (headerFirst && !file->optimize(&error, mp4::Mp4File::Room::Finished)) {
        std::fprintf(stderr, "putting the header first failed: %s\n", qPrintable(error.message));
        return 1;
    }
    file.reset();
    bench::syncFile(path);
    const double ms = double(timer.nsecsElapsed()) / 1e6;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("edit_ms=%.3f maxrss_kb=%ld\n", ms, usage.ru_maxrss);
    return 0;
}
