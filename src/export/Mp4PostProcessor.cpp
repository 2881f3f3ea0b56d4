#include "export/Mp4PostProcessor.h"

#include "mp4/ZVMP4File.h"
#include "platform/core/Files.h"
#include "platform/mp4/Mp4File.h"
#include "toolkit/LanguageTable.h"

#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlora {

namespace {

// Enough for a wide box and a few free boxes in front of the first real one.
constexpr qint64 kSniffBytes = 4096;

bool isPaddingBox(const QByteArray& type)
{
    return type == "free" || type == "skip" || type == "wide";
}

// Whole milliseconds, cut toward zero; an offset beyond the 32-bit range is held at its end.
qint32 offsetInMs(double seconds)
{
    const double ms = seconds * 1000.0;
    if (std::isnan(ms))
        return 0;
    return qint32(std::clamp(ms, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max())));
}

void addSubtitleTracks(ZVMP4File& file, const QList<SubtitleTrackPayload>& tracks)
{
    // The band the cues are drawn in covers the lowest 15% of the picture.
    const quint16 bandHeight = quint16(0.15 * double(file.movieHeight()));
    for (const SubtitleTrackPayload& track : tracks) {
        const qint32 offsetMs = track.timeOffset ? offsetInMs(*track.timeOffset) : 0;
        // The lookup reads two ASCII letters at most; anything else is "Unknown".
        const QString language = QString::fromUtf8(languageForIso6391Code(track.languageTwoCharCode).englishName);
        qInfo("Adding subtitles in %s", qPrintable(language));
        file.addTrack(ZVMP4SubtitleTrack::subtitleTrackFromDict(subtitleTrackDictionary(track), offsetMs, bandHeight,
                                                                language));
    }
}

void setTags(ZVMP4Metadata& metadata, const QVariantMap& tags, const QByteArray& artworkData)
{
    for (auto it = tags.begin(); it != tags.end(); ++it)
        metadata.tagsDict().insert(it.key(), it.value());
    // The four numbers are one-byte items in the file.
    auto byte = [&](const QString& key) { return quint8(tags.value(key).toLongLong() & 0xff); };
    metadata.setMediaKind(byte(kTagMediaKind));
    metadata.setContentRating(byte(kTagContentRating));
    metadata.setHdVideo(byte(kTagHDVideo));
    metadata.setPodcast(byte(kTagPodcast));
    metadata.setIsEdited(true);
    const QImage artwork = artworkData.isEmpty() ? QImage() : QImage::fromData(artworkData);
    if (!artwork.isNull()) {
        metadata.setArtwork(artwork);
        metadata.setIsArtworkEdited(true);
    }
}

Error updateFailure(const Error& reported)
{
    return reported.isNull() ? Error(kTavloraErrorDomain, kCantUpdateExportedMovieCode, kCantUpdateExportedMovieMessage)
                             : reported;
}

} // namespace

JobMp4PostProcessing mp4PostProcessingForJob(const ExportJob& job)
{
    JobMp4PostProcessing r;
    if (!job.chaptersAsData.isEmpty()) {
        Result<QList<ChapterEntry>> chapters = decodeChapters(job.chaptersAsData);
        if (chapters.ok())
            r.processing.chapters = std::move(chapters.value());
        else
            r.unreadableChapters = chapters.error();
    }
    // Without a tags payload no tags are written, and no artwork either.
    if (!job.metadataAsData.isEmpty()) {
        Result<QVariantMap> tags = decodePayloadDictionary(job.metadataAsData);
        if (tags.ok())
            r.processing.metadataTags = std::move(tags.value());
        else
            r.unreadableTags = tags.error();
    }
    r.processing.artworkData = job.artworkData;
    r.processing.optimizeForWeb = job.optimizeForWeb;
    return r;
}

bool looksLikeIsoMediaFile(const QString& path)
{
    const Result<QByteArray> head = files::readRegularFileHead(path, kSniffBytes);
    if (!head)
        return false;
    const QByteArray& b = *head;
    qint64 at = 0;
    while (at + 8 <= b.size()) {
        const uchar* p = reinterpret_cast<const uchar*>(b.constData()) + at;
        quint64 size = qFromBigEndian<quint32>(p);
        const QByteArray type = b.mid(at + 4, 4);
        quint64 headerSize = 8;
        if (size == 1) {
            if (at + 16 > b.size())
                return false;
            size = qFromBigEndian<quint64>(p + 8);
            headerSize = 16;
        }
        if (type == "ftyp")
            return size >= headerSize + 8; // major brand and minor version
        if (type == "moov" || type == "mdat")
            return size == 0 || size >= headerSize; // a media data box may run to the end of the file
        if (!isPaddingBox(type) || size < headerSize || size > quint64(b.size() - at))
            return false;
        at += qint64(size);
    }
    return false;
}

Result<Mp4PostProcessResult> postProcessMp4File(const QString& path, const Mp4PostProcessing& p)
{
    if (!looksLikeIsoMediaFile(path))
        return Mp4PostProcessResult::NotMp4;
    Error error;
    std::unique_ptr<ZVMP4File> file = ZVMP4File::initWithFile(path, nullptr, &error);
    if (!file) {
        // An MP4 file we cannot read would go out without the subtitles, chapters and tags it was meant
        // to carry.
        const Error failure = updateFailure(error);
        qWarning("Could not open MP4 file for postprocessing: %s", qPrintable(failure.localizedDescription()));
        return failure;
    }
    qInfo("MP4 file opened for postprocessing");
    // A file written header first stays so: an edit that outgrows the room at the front writes its movie
    // box at the end.
    const bool headerFirst = mp4::Mp4File::hasMovieBoxFirst(path);

    if (p.removeTextTracks) {
        QList<int> textTracks;
        for (int i = 0; i < int(file->tracks().size()); ++i) {
            const QString format = file->tracks()[size_t(i)]->format();
            if (format == QLatin1String("3GPP Text") || format == QLatin1String("Text"))
                textTracks.append(i);
        }
        if (!textTracks.isEmpty())
            file->removeTracksFromSet(textTracks);
    }

    addSubtitleTracks(*file, p.subtitleTracks);

    if (!p.chapters.isEmpty()) {
        qInfo("Adding chapters");
        QVariantList chapters;
        for (const ChapterEntry& c : p.chapters)
            chapters.append(chapterDictionary(c));
        file->addTrack(ZVMP4ChapterTrack::chapterTrackFromArray(chapters));
    }

    if (p.metadataTags) {
        qInfo("Adding metadata");
        setTags(file->metadata(), *p.metadataTags, p.artworkData);
    }

    if (p.iTunesFriendlyTrackGroups)
        file->iTunesFriendlyTrackGroups();

    error = Error();
    if (!file->updateMP4File(&error)) {
        const Error failure = updateFailure(error);
        qWarning("Failed to update MP4 file: %s", qPrintable(failure.localizedDescription()));
        return failure;
    }
    // A delivered file keeps little empty room: a header that was given room at the front (a writer's
    // estimate can be far above what the file came to) is packed when the room is more than a small share
    // of the file, and a header put first gets no more room than that.
    if (p.optimizeForWeb || headerFirst) {
        // The file already holds every change; failing here still fails the export, since the player
        // it was made for may need the movie header first.
        error = Error();
        if (!file->optimize(&error, mp4::Mp4File::Room::Finished)) {
            const Error failure = updateFailure(error);
            qWarning("Failed to optimize MP4 file: %s", qPrintable(failure.localizedDescription()));
            return failure;
        }
    }
    qInfo("Successfully updated MP4 file");
    // Tells file managers it is an iTunes-style video whatever its extension; only a hint.
    files::setFileMimeTypeAttribute(path, QByteArrayLiteral("video/x-m4v"));
    return Mp4PostProcessResult::Written;
}

} // namespace tavlora
