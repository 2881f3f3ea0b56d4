// The real helper program with a scripted exporter in place of the encoder, for tests that drive
// exports through real processes. A job whose source file ends in ".script" runs the lines of that file:
//
//   progress <phase> <percent>   a report the application follows directly
//   relay <phase> <percent>      a report through the hardware encoder's relay
//   sleep <ms>
//   busy <ms>                    works (spins) without reporting
//   write                        writes the output file: a summary of the job as the helper read it
//   fail <text>                  ends the export as failed with that text
//   warn <text>                  the export, when it succeeds, carries that warning back
//   crash                        the helper dies on the spot
//
// A report answered "stop" ends the export as failed ("cancelled"). Any other source is written and
// succeeds. TAVLORA_TEST_HELPER_START_DELAY_MS delays the start, as a slow machine would.
#include "export/ExportPayloads.h"
#include "helper/HelperMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

namespace tavlora {
namespace {

QByteArray jobSummary(const ExportJob& job)
{
    const Result<QList<SubtitleTrackPayload>> tracks = decodeSubtitleTracks(job.subtitleTracksData);
    const Result<QList<ChapterEntry>> chapters = decodeChapters(job.chaptersAsData);
    const Result<QVariantMap> tags = decodePayloadDictionary(job.metadataAsData);
    QStringList lines{
        QStringLiteral("infile=%1").arg(job.infilePath),
        QStringLiteral("task=%1").arg(job.exportTaskObjectURI.toString()),
        QStringLiteral("size=%1x%2").arg(job.movieNaturalWidth).arg(job.movieNaturalHeight),
        QStringLiteral("poster=%1").arg(job.posterFrameTimeInSeconds),
        QStringLiteral("subtitleTracks=%1").arg(tracks.ok() ? tracks->size() : -1),
        QStringLiteral("chapters=%1").arg(chapters.ok() ? chapters->size() : -1),
        QStringLiteral("name=%1").arg(tags.ok() ? tags->value(kTagName).toString() : QStringLiteral("?")),
    };
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

class ScriptedExporter : public Exporter {
public:
    ExportOutcome exportMovie(const ExportJob& job, ExportHelperApp& helper) override
    {
        QVariantMap attributes;
        if (const Result<QVariantMap> settings = decodePayloadDictionary(job.exporterSettingsAsData); settings.ok())
            attributes = settings.value();
        attributes.insert(kExportTaskObjectURIKey, job.exportTaskObjectURI);

        QStringList script{QStringLiteral("write")};
        if (job.infilePath.endsWith(QLatin1String(".script"))) {
            QFile f(job.infilePath);
            if (!f.open(QIODevice::ReadOnly))
                return {false, QStringLiteral("no script at %1").arg(job.infilePath)};
            script = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        QStringList warnings;
        for (const QString& line : script) {
            const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString verb = w.value(0);
            if (verb == QLatin1String("progress") || verb == QLatin1String("relay")) {
                const ExportProgress p{QStringLiteral("export"), w.value(1).toInt(), w.value(2).toDouble(), attributes};
                const bool goOn = verb == QLatin1String("relay") ? helper.movieShouldContinueOperation(p)
                                                                 : helper.reportProgress(p);
                if (!goOn)
                    return {false, QStringLiteral("cancelled")};
            } else if (verb == QLatin1String("sleep")) {
                QThread::msleep(w.value(1).toULong());
            } else if (verb == QLatin1String("busy")) {
                QElapsedTimer spinning;
                spinning.start();
                volatile quint64 sum = 0;
                while (!spinning.hasExpired(w.value(1).toLongLong()))
                    sum = sum + 1;
            } else if (verb == QLatin1String("write")) {
                QFile out(job.outfilePath);
                if (!out.open(QIODevice::WriteOnly) || out.write(jobSummary(job)) < 0)
                    return {false, QStringLiteral("cannot write %1").arg(job.outfilePath)};
            } else if (verb == QLatin1String("warn")) {
                warnings << line.mid(5);
            } else if (verb == QLatin1String("fail")) {
                return {false, line.mid(5)};
            } else if (verb == QLatin1String("crash")) {
                ::raise(SIGKILL);
            }
        }
        return {true, {}, warnings};
    }
};

} // namespace
} // namespace tavlora

int main(int argc, char** argv)
{
    const int delay = qEnvironmentVariableIntValue("TAVLORA_TEST_HELPER_START_DELAY_MS");
    if (delay > 0)
        QThread::msleep(ulong(delay));
    return tavlora::runExportHelper(argc, argv,
                                    [](const QString&) { return std::make_unique<tavlora::ScriptedExporter>(); });
}
