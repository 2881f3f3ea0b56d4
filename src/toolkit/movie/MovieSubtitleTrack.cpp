/*
 * Builds subtitle tracks as 3GPP timed text, and writes chapter lists into a movie. The byte
 * builders encode big-endian fields through put16 and put32.
 * addTrackFromArrayOfSubtitleDictionaries lays the cues out as back-to-back millisecond samples
 * and pads them to the movie's length. It then moves them by the offset with shiftSubtitleSamples,
 * which uses the sample-list helpers, and hands the finished track to the movie in a single call.
 * The chapter writer replaces the whole chapter list.
 */
#include "toolkit/movie/MovieSubtitleTrack.h"

#include "platform/core/Dispatch.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/StringUtilities.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavlora {

namespace {

void put16(QByteArray& b, quint16 v)
{
    char x[2];
    qToBigEndian(v, x);
    b.append(x, 2);
}
void put32(QByteArray& b, quint32 v)
{
    char x[4];
    qToBigEndian(v, x);
    b.append(x, 4);
}

Error trackError(int code)
{
    // The code is always 3. The platform's code, or -1 from the thread check, goes only into the
    // text.
    return {kTavloraErrorDomain, 3, QStringLiteral("Failed to create a subtitle track with error %1").arg(code)};
}

using Samples = std::vector<AddedTextTrack::Sample>;

const QByteArray& emptySample()
{
    // A sample whose 16-bit count is 0 is the empty text that fills gaps. Gap samples are
    // recognised by comparing their content with these two bytes.
    static const QByteArray e(2, '\0');
    return e;
}

// Track edits on a list of back-to-back samples.
void insertEmptyAtStart(Samples& s, qint64 length)
{
    // A leading gap is lengthened rather than a second one added: moving [gap 500, text 1000]
    // later by 200 gives [gap 700, text 1000]. An empty-text sample made by subtitleTextSample("")
    // counts as a gap too.
    if (!s.empty() && s.front().data == emptySample())
        s.front().duration += length;
    else
        s.insert(s.begin(), AddedTextTrack::Sample{length, emptySample()});
}

void deleteFromStart(Samples& s, qint64 length)
{
    // Whole samples are dropped and the sample the cut ends in is shortened: [gap 300, text 1000]
    // less 500 gives [text 800]. Cutting more than the total leaves the list empty.
    while (length > 0 && !s.empty()) {
        if (s.front().duration <= length) {
            length -= s.front().duration;
            s.erase(s.begin());
        } else {
            s.front().duration -= length;
            length = 0;
        }
    }
}

void keepFirst(Samples& s, qint64 length)
{
    qint64 t = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The sample that reaches `length` is shortened to end there, and is dropped if that
        // leaves it 0 long. [text 1000, gap 500] kept to 1200 gives [text 1000, gap 200]; kept to
        // 1000 it gives [text 1000]. A shorter list is left unchanged.
        if (t + s[i].duration >= length) {
            s[i].duration = length - t;
            s.resize(s[i].duration > 0 ? i + 1 : i);
            return;
        }
        t += s[i].duration;
    }
}

qint64 totalOf(const Samples& s)
{
    qint64 t = 0;
    for (const auto& x : s)
        t += x.duration;
    return t;
}

} // namespace

QByteArray subtitleSampleDescription(float movieWidth, float movieHeight, float bandHeight)
{
    QByteArray b;
    put32(b, 0);            // display flags
    b.append(char(1));      // horizontally centred
    b.append(char(-1));     // at the bottom
    b.append("\x00\x00\x00\xff", 4); // background: opaque black
    put16(b, 0);            // text box top, left, bottom, right
    put16(b, 0);
    // The band height and width are truncated to int and then to 16 bits.
    put16(b, quint16(int(bandHeight)));
    put16(b, quint16(int(movieWidth)));
    put16(b, 1);            // default style: start and end character, font ID
    put16(b, 0);
    put16(b, 1);
    b.append(char(0));      // plain face
    // The font size is 5 % of the movie height, truncated into one byte: a 720-pixel movie gets
    // 36.
    b.append(char(quint8(int(movieHeight * 0.05f))));
    b.append("\xff\xff\xff\xff", 4); // text: opaque white
    // 18 is the box's length in bytes: 4 for size, 4 for type, 2 for count, 2 for font ID, 1 for
    // name length and 5 for the name.
    put32(b, 18);           // font table: one entry, font 1 "Arial"
    b.append("ftab", 4);
    put16(b, 1);
    put16(b, 1);
    b.append(char(5));
    b.append("Arial", 5);
    return b;
}

QByteArray subtitleTextSample(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > 0xFFFF) {
        qsizetype n = 0xFFFF;
        // The cut steps back past continuation bytes, so it lands on the first byte of a
        // character. truncate() then drops that character whole, and the count always fits in 16
        // bits.
        while (n > 0 && (quint8(utf8[n]) & 0xC0) == 0x80) // not inside a character
            --n;
        utf8.truncate(n);
    }
    QByteArray b;
    put16(b, quint16(utf8.size()));
    return b + utf8;
}

QByteArray subtitleSampleTextBytes(const QByteArray& sample)
{
    if (sample.size() < 2)
        return {};
    // mid() takes only the bytes that exist when the sample is shorter than its count, and ignores
    // anything after the counted text.
    return sample.mid(2, qFromBigEndian<quint16>(sample.constData()));
}

QString subtitleSampleText(const QByteArray& sample)
{
    return QString::fromUtf8(subtitleSampleTextBytes(sample));
}

void shiftSubtitleSamples(std::vector<AddedTextTrack::Sample>& samples, qint64 length, qint64 limit)
{
    // The shift comes before the limit: [text 1000] moved later by 500 with a limit of 1200 gives
    // [gap 500, text 700].
    if (length < 0)
        deleteFromStart(samples, -length);
    else if (length > 0)
        insertEmptyAtStart(samples, length);
    if (limit > 0 && totalOf(samples) > limit)
        keepFirst(samples, limit);
}

int addTrackFromArrayOfSubtitleDictionaries(Movie& movie, const QList<SubtitleItem>& cues, float height,
                                            float timeOffset, std::optional<int> languageCode, Error* error)
{
    const QSizeF natural = movie.naturalSize();
    const float W = float(natural.width()), H = float(natural.height());
    const MovieTime d0 = movie.duration();
    if (!isMainThread()) {
        qWarning().noquote() << "Movie: Not on the main thread!";
        setError(error, trackError(-1));
        return 0;
    }
    const int lang = languageCode.value_or(0);
    qInfo().noquote() << QStringLiteral("addSubtitleTrack with size %1 x %2").arg(int(W)).arg(int(height));

    AddedTextTrack track;
    track.mediaType = kMediaTypeSubtitle;
    track.dataFormat = osType("tx3g");
    // A time scale of 1000 makes sample durations, cue times and the rescaled movie duration all
    // milliseconds.
    track.timeScale = 1000;
    track.sampleDescription = subtitleSampleDescription(W, H, height);
    track.dimensions = QSizeF(int(W), int(height));

    // Samples back to back from zero: an empty sample for each gap, a text sample for each cue, which
    // ends where the next cue begins when they overlap. A cue that would end before it starts, or that
    // lies wholly before the track's current end, adds nothing and moves nothing.
    qint64 pos = 0;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const SubtitleItem& cue = cues[i];
        const qint64 begin = cue.begin_time;
        qint64 stop = cue.end_time;
        // Cues 0–2000 and 1500–3000 give text samples of 1500 and 1500. A cue from 500 to 800 that
        // follows one ending at 1000 starts at 1000 and is skipped.
        if (i + 1 < cues.size())
            stop = std::min<qint64>(stop, cues[i + 1].begin_time);
        const qint64 start = std::max(begin, pos);
        if (stop <= start)
            continue;
        if (start > pos)
            track.samples.push_back({start - pos, emptySample()});
        track.samples.push_back({stop - start, subtitleTextSample(flattenHTML(cue.shownText()))});
        pos = stop;
    }
    const qint64 movieMs = d0.rescaled(1000).value;
    // The padding makes the track end with the movie when the cues end earlier.
    if (movieMs > pos)
        track.samples.push_back({movieMs - pos, emptySample()});

    // Placement: in front of the picture, as a band at the bottom.
    track.layer = -1;
    track.quickTimeLanguage = qint16(lang);
    track.language = QString::fromLatin1(languageForQuickTimeCode(qint16(lang)).iso6392);
    // The band's top edge, H minus height pixels down, in 16.16 fixed point and clamped to qint32.
    // A 720-high movie with a 60-pixel band gives 660 × 65536 = 43253760.
    const double ty = std::min<double>(double(H - height) * 65536.0, double(INT_MAX));
    track.matrixTy = qint32(std::max<double>(ty, double(INT_MIN)));
    track.enabled = true;

    // The offset in whole milliseconds, then the track is kept within the movie's duration so that
    // a later start does not make the movie longer.
    const qint64 offsetMs = std::llround(double(timeOffset) * 1000.0);
    if (offsetMs != 0 || track.totalDuration() > movieMs)
        movie.setEditable(true);
    // A movie of zero length gives a limit of 0, so nothing is cut.
    shiftSubtitleSamples(track.samples, offsetMs, movieMs);

    Error addError;
    const int id = movie.addTextTrack(std::move(track), &addError);
    // An ID of 0 means the movie did not take the track. The returned error carries the platform's
    // code in its text.
    if (!id) {
        qWarning().noquote() << "Error:" << addError.localizedDescription();
        setError(error, trackError(addError.code));
        return 0;
    }
    return id;
}

int addTrackFromArrayOfSubtitleDictionaries(Movie& movie, const QVariantList& cues, float height, float timeOffset,
                                            std::optional<int> languageCode, Error* error)
{
    QList<SubtitleItem> items;
    // Values that do not convert are skipped. A list with none still adds a track: one empty
    // sample as long as the movie.
    for (const QVariant& v : cues)
        if (v.canConvert<SubtitleItem>())
            items << v.value<SubtitleItem>();
    return addTrackFromArrayOfSubtitleDictionaries(movie, items, height, timeOffset, languageCode, error);
}

void addChaptersFromArrayOfDictionaries(Movie& movie, const QVariantList& chapters)
{
    const MovieTime duration = movie.duration();
    const qint32 s = duration.scale;
    std::vector<MovieChapter> list;
    for (const QVariant& v : chapters) {
        const QVariantMap c = v.toMap();
        // Start times use the movie's own time scale, and a missing "startTime" reads as 0
        // seconds. Chapters at or after the end are dropped, and the rest keep their input order.
        const MovieTime start = MovieTime::fromSeconds(c.value(QStringLiteral("startTime")).toDouble(), s);
        if (start.compare(duration) < 0)
            list.push_back({c.value(QStringLiteral("name")).toString(), start});
    }
    // The movie is made editable even for an empty list, which clears its chapters.
    movie.setEditable(true);
    movie.setChapters(std::move(list));
}

} // namespace tavlora
