#include "ui/items/PosterFrames.h"

#include "model/MediaItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/views/RowPainting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUuid>

namespace tavlora::ui {

namespace {

// Importing a folder lists many items at once; a few ffmpeg processes at a time keep the machine usable.
int processSlots()
{
    return qBound(1, QThread::idealThreadCount() / 2, 4);
}

// One frame of a local file takes ffmpeg well under a second; a run still going after this waits on
// something that will not come (a stalled network file, a pipe) and would hold its slot for good.
constexpr int kProcessTimeoutMs = 30000;

} // namespace

PosterFrames::PosterFrames(std::function<QString()> ffmpegPath, QObject* parent)
    : QObject(parent), m_ffmpegPath(std::move(ffmpegPath))
{
    m_decoders.setMaxThreadCount(2);
}

PosterFrames::~PosterFrames()
{
    // The decoders post their results to this object: they must be done before it goes. Running
    // processes are children and are killed with it.
    m_decoders.waitForDone();
}

double PosterFrames::posterTimeFor(double durationInSeconds)
{
    return durationInSeconds < kPosterTime ? durationInSeconds / 2.0 : kPosterTime;
}

QStringList PosterFrames::ffmpegArguments(double seconds, const QString& infile, const QString& outfile)
{
    // The seek stands before the input so ffmpeg jumps there instead of decoding up to it.
    return {QStringLiteral("-ss"), QString::asprintf("%.2f", seconds), QStringLiteral("-y"), QStringLiteral("-i"),
            infile, QStringLiteral("-vcodec"), QStringLiteral("png"), QStringLiteral("-vframes"), QStringLiteral("1"),
            QStringLiteral("-an"), QStringLiteral("-f"), QStringLiteral("rawvideo"), outfile};
}

QImage PosterFrames::emptyPicture()
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void PosterFrames::ensurePosterFrame(MediaItem* item)
{
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return;
    const QUrl uri = item->uriRepresentation();
    if (m_started.contains(uri) || item->infile().isEmpty() || rows::hasStoredPicture(item, QStringLiteral("previewImage")))
        return;
    m_started.insert(uri);

    Job job;
    job.itemURI = uri;
    job.context = item->managedObjectContext();
    job.infile = item->infile();
    job.seconds = posterTimeFor(item->durationInSeconds());
    item->posterFrameTimeInSeconds = float(job.seconds);
    ++m_pending;
    m_waiting.push_back(std::move(job));
    startWaitingJobs();
}

void PosterFrames::startWaitingJobs()
{
    while (m_running < processSlots() && !m_waiting.empty()) {
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        run(std::move(job));
    }
}

void PosterFrames::run(Job job)
{
    Result<QString> folder = bundle::privateTempDir();
    if (!folder.ok()) {
        qInfo("No poster frame for %s: %s", qUtf8Printable(job.infile), qUtf8Printable(folder.error().message));
        // Answered on the next turn, as a finished process would be, so callers never see it re-enter.
        QMetaObject::invokeMethod(this, [this, job] { finish(job, QImage()); }, Qt::QueuedConnection);
        return;
    }
    job.outfile = QDir(folder.value()).filePath(
        QStringLiteral("poster-%1.png").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));

    auto* process = new QProcess(this);
    process->setProgram(m_ffmpegPath ? m_ffmpegPath() : QStringLiteral("ffmpeg"));
    process->setArguments(ffmpegArguments(job.seconds, job.infile, job.outfile));
    // ffmpeg reads the keyboard from its standard input; it gets none. What it says is not shown anywhere.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    ++m_running;

    // finished and errorOccurred may both come for one run (a crash); the first one ends the job.
    auto ended = std::make_shared<bool>(false);
    auto end = [this, process, job, ended](bool ran) {
        if (*ended)
            return;
        *ended = true;
        --m_running;
        process->deleteLater();
        if (ran)
            decode(job);
        else // no file to read; answered on the next turn, as a decoded one would be
            QMetaObject::invokeMethod(this, [this, job] { finish(job, QImage()); }, Qt::QueuedConnection);
        startWaitingJobs();
    };
    connect(process, &QProcess::finished, this, [end] { end(true); });
    connect(process, &QProcess::errorOccurred, this, [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed)
            end(error == QProcess::Crashed);
    });
    QTimer::singleShot(kProcessTimeoutMs, process, [process] { process->kill(); });
    process->start();
}

void PosterFrames::decode(const Job& job)
{
    // A large frame takes a moment to decode: that happens off the main thread, which only stores it.
    m_decoders.start([this, job] {
        QImage picture;
        {
            QImageReader reader(job.outfile, "png");
            picture = reader.read();
        }
        QFile::remove(job.outfile);
        if (picture.isNull())
            picture = emptyPicture();
        QMetaObject::invokeMethod(this, [this, job, picture] { finish(job, picture); }, Qt::QueuedConnection);
    });
}

void PosterFrames::finish(const Job& job, const QImage& picture)
{
    --m_pending;
    MediaItem* item = MediaItem::forURI(job.itemURI, job.context);
    if (!item) {
        // Gone for now; an undone deletion brings the same item back, which must get its picture then.
        m_started.remove(job.itemURI);
        return;
    }
    if (picture.isNull()) {
        // ffmpeg never ran (a wrong path in the settings, no temporary folder): nothing is stored, as a
        // stored picture would keep the item from ever being tried again. The item stops waiting for now
        // and is tried on the next ask.
        m_started.remove(job.itemURI);
        item->previewIsLoading = false;
        item->movieIsLoading = false;
        emit posterFrameLoaded(job.itemURI);
        return;
    }
    qInfo("Poster frame of %s taken at %.2f s", qUtf8Printable(QFileInfo(job.infile).fileName()), job.seconds);
    item->previewIsLoading = false;
    {
        // The program's picture, made when it got round to it: Undo takes back what the user did.
        const store::UndoRegistrationPause madeByTheProgram(item->managedObjectContext()->undoManager());
        item->setValueForKey(picture, QStringLiteral("previewImage"));
    }
    item->movieIsLoading = false;
    emit posterFrameLoaded(job.itemURI);
}

} // namespace tavlora::ui
