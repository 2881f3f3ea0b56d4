// Adds two subtitle tracks, a chapter list and tags to an MP4 file in place, the way an export's
// post-processing does, and prints how long it took and the process's peak memory.
//
//   bench_mp4_edit <file.mp4> <cues per track> <chapters> <seconds between chapters> [runs]
//
// With several runs the same file is edited again each time (two more subtitle tracks, the chapters
// replaced) and the median time is printed.
// The cues and chapters match the SubRip and chapter files that bench/run gives ffmpeg for the same job.

#include "mp4/ZVMP4File.h"
#include "toolkit/SubtitleItem.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <sys/resource.h>

using namespace tavlora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s file.mp4 cues chapters chapter-seconds\n", argv[0]);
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

    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 1;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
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
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("edit_ms=%.2f maxrss_kb=%ld\n", ms, usage.ru_maxrss);
    return 0;
}
