#include "platform/mp4/Mp4File.h"

#include "platform/mp4/KeysBox.h"
#include "platform/text/TextEncoding.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::mp4 {

namespace {

constexpr quint64 kMaxMovieBox = 512ull * 1024 * 1024;

Error fileError(const QString& message)
{
    return Error(kMP42ErrorDomain, 100, message);
}

quint64 macTimeNow()
{
    // seconds since 1904-01-01, the epoch of the movie header times
    return quint64(QDateTime::currentSecsSinceEpoch()) + 2082844800ull;
}

QByteArray fullBoxPrefix(quint8 version = 0, quint32 flags = 0)
{
    QByteArray d;
    appendBE(d, 1, version);
    appendBE(d, 3, flags);
    return d;
}

int version(const Atom* a)
{
    return a && !a->data.isEmpty() ? quint8(a->data[0]) : 0;
}

// Field offsets inside 'tkhd' that move with its version.
struct TkhdLayout {
    int id, duration, durationBytes, layer, group, matrix, width, height;
};
TkhdLayout tkhdLayout(const Atom* tkhd)
{
    if (version(tkhd) == 1)
        return {20, 28, 8, 44, 46, 52, 88, 92};
    return {12, 20, 4, 32, 34, 40, 76, 80};
}

const std::array<qint32, 9> kIdentity = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};

QByteArray packLanguage(const QString& code)
{
    QByteArray d;
    quint16 v = 0;
    const QByteArray c = code.toLatin1().toLower();
    if (c.size() == 3 && std::all_of(c.begin(), c.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }))
        v = quint16(((c[0] - 0x60) << 10) | ((c[1] - 0x60) << 5) | (c[2] - 0x60));
    else
        v = quint16((('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60));
    appendBE(d, 2, v);
    return d;
}

Atom makeHdlr(FourCC handler, const QString& name, FourCC manufacturer = 0)
{
    QByteArray d = fullBoxPrefix();
    appendBE(d, 4, 0);
    appendBE(d, 4, handler);
    appendBE(d, 4, manufacturer);
    appendBE(d, 8, 0);
    d.append(name.toUtf8());
    d.append('\0');
    return Atom(fourcc("hdlr"), d);
}

// Sample-table boxes for samples laid out in chunks.
struct ChunkLayout {
    std::vector<quint64> offsets;
    std::vector<quint32> samplesPerChunk;
};

Atom makeStts(const std::vector<quint64>& durations)
{
    std::vector<std::pair<quint32, quint32>> runs;
    for (quint64 d : durations) {
        const quint32 d32 = quint32(std::min<quint64>(d, 0xffffffffu));
        if (!runs.empty() && runs.back().second == d32)
            ++runs.back().first;
        else
            runs.push_back({1, d32});
    }
    QByteArray d = fullBoxPrefix();
    appendBE(d, 4, runs.size());
    for (auto [count, delta] : runs) {
        appendBE(d, 4, count);
        appendBE(d, 4, delta);
    }
    return Atom(fourcc("stts"), d);
}

Atom makeStsz(const std::vector<QByteArray>& samples)
{
    QByteArray d = fullBoxPrefix();
    const bool uniform = !samples.empty()
        && std::all_of(samples.begin(), samples.end(), [&](const QByteArray& s) { return s.size() == samples[0].size(); });
    appendBE(d, 4, uniform ? samples[0].size() : 0);
    appendBE(d, 4, samples.size());
    if (!uniform)
        for (const QByteArray& s : samples)
            appendBE(d, 4, s.size());
    return Atom(fourcc("stsz"), d);
}

Atom makeStsc(const ChunkLayout& l)
{
    QByteArray d = fullBoxPrefix();
    QByteArray entries;
    quint32 count = 0;
    quint32 last = 0;
    for (size_t i = 0; i < l.samplesPerChunk.size(); ++i) {
        if (l.samplesPerChunk[i] == last)
            continue;
        last = l.samplesPerChunk[i];
        appendBE(entries, 4, i + 1);
        appendBE(entries, 4, last);
        appendBE(entries, 4, 1);
        ++count;
    }
    appendBE(d, 4, count);
    d.append(entries);
    return Atom(fourcc("stsc"), d);
}

Atom makeChunkOffsets(const std::vector<quint64>& offsets, bool wide)
{
    QByteArray d = fullBoxPrefix();
    appendBE(d, 4, offsets.size());
    for (quint64 o : offsets)
        appendBE(d, wide ? 8 : 4, o);
    return Atom(fourcc(wide ? "co64" : "stco"), d);
}

QByteArray itemString(const QString& s)
{
    QByteArray d = fullBoxPrefix();
    d.append(s.toUtf8());
    return d;
}

// Chunk offsets of one track, wherever they are stored.
std::vector<quint64> readChunkOffsets(const Atom& stbl, bool* wide)
{
    std::vector<quint64> out;
    const Atom* co = stbl.child(fourcc("co64"));
    *wide = co != nullptr;
    if (!co)
        co = stbl.child(fourcc("stco"));
    if (!co)
        return out;
    const quint64 n = readBE(co->data, 4, 4);
    const int w = *wide ? 8 : 4;
    if (quint64(co->data.size()) < 8 + n * w)
        return out;
    out.reserve(n);
    for (quint64 i = 0; i < n; ++i)
        out.push_back(readBE(co->data, qsizetype(8 + i * w), w));
    return out;
}

void replaceChunkOffsets(Atom& stbl, const std::vector<quint64>& offsets, bool wide)
{
    for (Atom& c : stbl.children)
        if (c.type == fourcc("stco") || c.type == fourcc("co64")) {
            c = makeChunkOffsets(offsets, wide);
            return;
        }
}

// Free space kept after a movie box that had to be appended, so that the next edits find room next to it.
quint64 spareRoomFor(quint64 movieBoxBytes)
{
    return movieBoxBytes + movieBoxBytes / 4 + 4096;
}

QByteArray freeHeader(quint64 size)
{
    return boxHeader(fourcc("free"), size);
}

// The length of a track's edit list in the movie time scale.
quint64 editListDuration(const Atom& elst)
{
    const int fw = version(&elst) == 1 ? 8 : 4;
    const quint64 n = std::min<quint64>(readBE(elst.data, 4, 4),
                                        quint64(std::max<qsizetype>(elst.data.size() - 8, 0)) / (2 * fw + 4));
    quint64 total = 0;
    for (quint64 i = 0; i < n; ++i)
        total += readBE(elst.data, qsizetype(8 + i * (2 * fw + 4)), fw);
    return total;
}

// Every chunk offset of every track, sorted: the bytes a save must never write over.
std::vector<quint64> allChunkOffsets(const Atom& moov)
{
    std::vector<quint64> out;
    for (const Atom& t : moov.children)
        if (t.type == fourcc("trak"))
            if (const Atom* stbl = t.find(u"mdia/minf/stbl")) {
                bool wide = false;
                const auto o = readChunkOffsets(*stbl, &wide);
                out.insert(out.end(), o.begin(), o.end());
            }
    std::sort(out.begin(), out.end());
    return out;
}

// Writes into an existing file and remembers how to take every write back: the bytes overwritten
// inside the old length, and the old length itself.
class UndoableFile {
public:
    UndoableFile(const QString& path, quint64 oldSize) : m_oldSize(oldSize)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~UndoableFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UndoableFile(const UndoableFile&) = delete;
    UndoableFile& operator=(const UndoableFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString errorText() const { return m_error; }
    quint64 currentSize() const
    {
        struct stat st;
        return ::fstat(m_fd, &st) == 0 ? quint64(st.st_size) : ~0ull;
    }

    bool write(quint64 at, const QByteArray& bytes)
    {
        if (at < m_oldSize && !bytes.isEmpty()) {
            QByteArray old(qsizetype(std::min<quint64>(quint64(bytes.size()), m_oldSize - at)), Qt::Uninitialized);
            if (!transfer(at, old.data(), old.size(), false))
                return false;
            m_saved.push_back({at, old});
        }
        return transfer(at, const_cast<char*>(bytes.constData()), bytes.size(), true);
    }

    bool sync()
    {
        if (::fdatasync(m_fd) == 0)
            return true;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    void commit() { m_saved.clear(); }

    // Puts back what was overwritten, newest first, and cuts the file back to its old length.
    bool undo(QString* problem)
    {
        QStringList problems;
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            if (!transfer(it->first, it->second.data(), it->second.size(), true))
                problems << m_error;
        if (::ftruncate(m_fd, off_t(m_oldSize)) != 0)
            problems << QString::fromLocal8Bit(std::strerror(errno));
        else if (currentSize() != m_oldSize)
            problems << QStringLiteral("the length did not change back");
        if (::fsync(m_fd) != 0)
            problems << QString::fromLocal8Bit(std::strerror(errno));
        m_saved.clear();
        if (problem)
            *problem = problems.join(QStringLiteral("; "));
        return problems.isEmpty();
    }

private:
    bool transfer(quint64 at, char* data, qsizetype length, bool writing)
    {
        qsizetype done = 0;
        while (done < length) {
            const ssize_t n = writing ? ::pwrite(m_fd, data + done, size_t(length - done), off_t(at + quint64(done)))
                                      : ::pread(m_fd, data + done, size_t(length - done), off_t(at + quint64(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("the file ended early");
                return false;
            }
            done += n;
        }
        return true;
    }

    int m_fd = -1;
    quint64 m_oldSize = 0;
    QString m_error;
    std::vector<std::pair<quint64, QByteArray>> m_saved;
};

// A track can be written back and moved only when its sample table, with the sample descriptions and,
// for a track with samples, the chunk offsets, is where it belongs.
bool hasSampleTable(const Atom& trak)
{
    const Atom* stbl = trak.find(u"mdia/minf/stbl");
    if (!stbl || !stbl->container || !stbl->child(fourcc("stsd")))
        return false;
    if (stbl->child(fourcc("stco")) || stbl->child(fourcc("co64")))
        return true;
    const Atom* stsz = stbl->child(fourcc("stsz"));
    const Atom* stz2 = stbl->child(fourcc("stz2"));
    return (!stsz || readBE(stsz->data, 8, 4) == 0) && (!stz2 || readBE(stz2->data, 8, 4) == 0);
}

// The file's one movie box, read and checked: not fragmented, exactly one, within the size cap, with a
// movie header, and every track with its sample table.
struct MovieBoxRead {
    BoxReader reader;
    size_t index; // of the movie box among the top-level boxes
    Atom moov;
    const Box& box() const { return reader.root().children[index]; }
};

Result<MovieBoxRead> readMovieBox(const QString& path)
{
    auto reader = BoxReader::open(path);
    if (!reader)
        return reader.error();
    if (reader->isFragmented())
        return fileError(QStringLiteral("%1 is a fragmented MP4 file, which cannot be edited in place").arg(path));
    const auto moovs = reader->root().childrenOfType(fourcc("moov"));
    if (moovs.empty())
        return fileError(QStringLiteral("%1 has no movie box").arg(path));
    if (moovs.size() > 1)
        return fileError(QStringLiteral("%1 has more than one movie box").arg(path));
    const Box& moovBox = *moovs.front();
    if (moovBox.size > kMaxMovieBox)
        return fileError(QStringLiteral("The movie box of %1 is too large").arg(path));
    if (!moovBox.child(fourcc("mvhd")))
        return fileError(QStringLiteral("The movie box of %1 has no movie header").arg(path));
    auto bytes = reader->readRange(moovBox.offset, moovBox.size);
    if (!bytes)
        return bytes.error();
    Atom moov = Atom::fromBox(moovBox, bytes.value(), moovBox.offset);
    // A damaged box (a size of 0 inside the movie box) can swallow the boxes after it; a track whose
    // sample table is gone that way would be written back without it, and its media lost.
    for (const Atom& t : moov.children)
        if (t.type == fourcc("trak") && !hasSampleTable(t))
            return fileError(QStringLiteral("A track of %1 has no readable sample table").arg(path));
    const size_t index = size_t(&moovBox - reader->root().children.data());
    return MovieBoxRead{std::move(reader.value()), index, std::move(moov)};
}

} // namespace

Mp4File::~Mp4File() = default;

Result<std::unique_ptr<Mp4File>> Mp4File::open(const QString& path, Mode mode)
{
    auto read = readMovieBox(path);
    if (!read)
        return read.error();
    if (mode == Mode::Modify) {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadWrite))
            return fileError(QStringLiteral("%1 cannot be opened for writing: %2").arg(path, probe.errorString()));
    }

    std::unique_ptr<Mp4File> f(new Mp4File);
    f->m_path = path;
    f->m_mode = mode;
    f->m_layout = layoutOf(read->reader, read->box());
    f->m_moov = std::move(read->moov);
    // Every track needs a header with an ID of its own: tracks are found, edited and referenced by it.
    std::vector<quint32> ids;
    for (const Atom& t : f->m_moov.children) {
        if (t.type != fourcc("trak"))
            continue;
        if (!t.child(fourcc("tkhd")))
            return fileError(QStringLiteral("A track of %1 has no track header").arg(path));
        const quint32 id = f->trackIdOf(t);
        if (id == 0 || std::find(ids.begin(), ids.end(), id) != ids.end())
            return fileError(QStringLiteral("A track of %1 has no track ID of its own").arg(path));
        ids.push_back(id);
    }
    return f;
}

Mp4File::Layout Mp4File::layoutOf(const BoxReader& reader, const Box& moovBox)
{
    Layout l;
    l.fileSize = reader.fileSize();
    l.moov = {moovBox.offset, moovBox.size};
    const auto& top = reader.root().children;
    auto isFree = [](const Box& b) { return b.type == fourcc("free") || b.type == fourcc("skip"); };
    for (size_t i = 0; i < top.size(); ++i) {
        if (&top[i] != &moovBox)
            continue;
        if (i > 0 && isFree(top[i - 1]))
            l.freeBefore = Span{top[i - 1].offset, top[i - 1].size, top[i - 1].headerSize};
        if (i + 1 < top.size() && isFree(top[i + 1]))
            l.freeAfter = Span{top[i + 1].offset, top[i + 1].size, top[i + 1].headerSize};
        l.moovLast = std::all_of(top.begin() + qsizetype(i) + 1, top.end(), isFree);
    }
    const Box& last = top.back();
    auto head = reader.readRange(last.offset, 4);
    l.lastBoxOffset = last.offset;
    l.lastBoxSizeZero = head && readBE(head.value(), 0, 4) == 0;
    return l;
}

bool Mp4File::readLayout(Error* error)
{
    auto reader = BoxReader::open(m_path);
    if (!reader)
        return setError(error, reader.error());
    const auto moovs = reader->root().childrenOfType(fourcc("moov"));
    if (moovs.size() != 1)
        return setError(error, fileError(QStringLiteral("%1 must have exactly one movie box").arg(m_path)));
    m_layout = layoutOf(reader.value(), *moovs.front());
    return true;
}

// ---------------------------------------------------------------- movie

quint32 Mp4File::movieTimeScale() const
{
    const Atom* mvhd = m_moov.child(fourcc("mvhd"));
    return quint32(readBE(mvhd->data, version(mvhd) == 1 ? 20 : 12, 4));
}

quint64 Mp4File::movieDuration() const
{
    const Atom* mvhd = m_moov.child(fourcc("mvhd"));
    return version(mvhd) == 1 ? readBE(mvhd->data, 24, 8) : readBE(mvhd->data, 16, 4);
}

void Mp4File::setMovieDuration(quint64 duration)
{
    Atom* mvhd = m_moov.child(fourcc("mvhd"));
    if (version(mvhd) == 1)
        writeBE(mvhd->data, 24, 8, duration);
    else
        writeBE(mvhd->data, 16, 4, std::min<quint64>(duration, 0xffffffffu));
    m_modified = true;
}

quint32 Mp4File::nextTrackId() const
{
    const Atom* mvhd = m_moov.child(fourcc("mvhd"));
    return quint32(readBE(mvhd->data, version(mvhd) == 1 ? 108 : 96, 4));
}

void Mp4File::setNextTrackId(quint32 id)
{
    Atom* mvhd = m_moov.child(fourcc("mvhd"));
    writeBE(mvhd->data, version(mvhd) == 1 ? 108 : 96, 4, id);
    m_modified = true;
}

void Mp4File::updateNextTrackId()
{
    quint32 greatest = 0;
    for (quint32 id : trackIds())
        greatest = std::max(greatest, id);
    setNextTrackId(greatest + 1);
}

void Mp4File::updateMovieDuration()
{
    quint64 greatest = 0;
    for (quint32 id : trackIds())
        greatest = std::max(greatest, trackHeaderDuration(id));
    setMovieDuration(greatest);
}

// ---------------------------------------------------------------- tracks

quint32 Mp4File::trackIdOf(const Atom& t) const
{
    const Atom* tkhd = t.child(fourcc("tkhd"));
    return tkhd ? quint32(readBE(tkhd->data, tkhdLayout(tkhd).id, 4)) : 0;
}

const Atom* Mp4File::trak(quint32 id) const
{
    if (id == 0)
        return nullptr;
    for (const Atom& t : m_moov.children)
        if (t.type == fourcc("trak") && trackIdOf(t) == id)
            return &t;
    return nullptr;
}

Atom* Mp4File::trak(quint32 id)
{
    return const_cast<Atom*>(static_cast<const Mp4File*>(this)->trak(id));
}

std::vector<quint32> Mp4File::trackIds() const
{
    std::vector<quint32> ids;
    for (const Atom& t : m_moov.children)
        if (t.type == fourcc("trak"))
            ids.push_back(trackIdOf(t));
    return ids;
}

bool Mp4File::hasTrack(quint32 id) const
{
    return trak(id) != nullptr;
}

FourCC Mp4File::trackType(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* hdlr = t ? t->find(u"mdia/hdlr") : nullptr;
    return hdlr ? FourCC(readBE(hdlr->data, 8, 4)) : 0;
}

FourCC Mp4File::mediaDataName(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty())
        return 0;
    return stsd->children.front().type;
}

bool Mp4File::hasTrackName(quint32 id) const
{
    const Atom* t = trak(id);
    return t && t->find(u"udta/name");
}

QString Mp4File::trackName(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* name = t ? t->find(u"udta/name") : nullptr;
    if (!name)
        return {};
    QByteArray d = name->data;
    const qsizetype nul = d.indexOf('\0');
    if (nul >= 0)
        d.truncate(nul);
    return QString::fromUtf8(d);
}

void Mp4File::setTrackName(quint32 id, const QString& name)
{
    Atom* t = trak(id);
    if (!t)
        return;
    Atom& udta = t->obtain(fourcc("udta"));
    udta.removeChildren(fourcc("name"));
    udta.children.push_back(Atom(fourcc("name"), name.toUtf8()));
    m_modified = true;
}

QString Mp4File::trackLanguage(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* mdhd = t ? t->find(u"mdia/mdhd") : nullptr;
    if (!mdhd)
        return QStringLiteral("und");
    const quint16 v = quint16(readBE(mdhd->data, version(mdhd) == 1 ? 32 : 20, 2));
    if (v < 0x400) // a Macintosh language code: 0 is English
        return v == 0 ? QStringLiteral("eng") : QStringLiteral("und");
    const char c[3] = {char(((v >> 10) & 0x1f) + 0x60), char(((v >> 5) & 0x1f) + 0x60), char((v & 0x1f) + 0x60)};
    return QString::fromLatin1(c, 3);
}

void Mp4File::setTrackLanguage(quint32 id, const QString& code)
{
    Atom* t = trak(id);
    Atom* mdhd = t ? t->find(u"mdia/mdhd") : nullptr;
    if (!mdhd)
        return;
    writeBE(mdhd->data, version(mdhd) == 1 ? 32 : 20, 2, readBE(packLanguage(code), 0, 2));
    m_modified = true;
}

quint32 Mp4File::trackTimeScale(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* mdhd = t ? t->find(u"mdia/mdhd") : nullptr;
    return mdhd ? quint32(readBE(mdhd->data, version(mdhd) == 1 ? 20 : 12, 4)) : 0;
}

quint64 Mp4File::trackMediaDuration(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* mdhd = t ? t->find(u"mdia/mdhd") : nullptr;
    if (!mdhd)
        return 0;
    return version(mdhd) == 1 ? readBE(mdhd->data, 24, 8) : readBE(mdhd->data, 16, 4);
}

quint64 Mp4File::trackDurationMs(quint32 id) const
{
    const quint32 ts = trackTimeScale(id);
    if (!ts)
        return 0;
    return quint64((long double)trackMediaDuration(id) * 1000 / ts);
}

quint64 Mp4File::trackEditedDurationMs(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* elst = t ? t->find(u"edts/elst") : nullptr;
    if (!elst)
        return trackDurationMs(id);
    const quint32 mts = movieTimeScale();
    return mts ? quint64((long double)editListDuration(*elst) * 1000 / mts) : 0;
}

quint64 Mp4File::movieDurationMs() const
{
    const quint32 mts = movieTimeScale();
    return mts ? quint64((long double)movieDuration() * 1000 / mts) : 0;
}

quint64 Mp4File::trackHeaderDuration(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* tkhd = t ? t->child(fourcc("tkhd")) : nullptr;
    if (!tkhd)
        return 0;
    const auto l = tkhdLayout(tkhd);
    return readBE(tkhd->data, l.duration, l.durationBytes);
}

quint32 Mp4File::trackBitRate(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* stsz = t ? t->find(u"mdia/minf/stbl/stsz") : nullptr;
    const quint64 dur = trackMediaDuration(id);
    const quint32 ts = trackTimeScale(id);
    if (!stsz || !dur || !ts)
        return 0;
    const quint64 uniform = readBE(stsz->data, 4, 4);
    const quint64 count = readBE(stsz->data, 8, 4);
    // never trust a count beyond the entries the box holds
    const quint64 listed = std::min<quint64>(count, quint64(std::max<qsizetype>(stsz->data.size() - 12, 0)) / 4);
    quint64 total = 0;
    if (uniform)
        total = uniform * count;
    else
        for (quint64 i = 0; i < listed; ++i)
            total += readBE(stsz->data, qsizetype(12 + i * 4), 4);
    return quint32(std::min<long double>((long double)total * 8 * ts / dur, 0xffffffffu));
}

quint32 Mp4File::trackFlags(quint32 id) const
{
    const Atom* t = trak(id);
    return t ? quint32(readBE(t->child(fourcc("tkhd"))->data, 1, 3)) : 0;
}

void Mp4File::setTrackFlags(quint32 id, quint32 flags)
{
    if (Atom* t = trak(id)) {
        writeBE(t->child(fourcc("tkhd"))->data, 1, 3, flags);
        m_modified = true;
    }
}

quint16 Mp4File::alternateGroup(quint32 id) const
{
    const Atom* t = trak(id);
    if (!t)
        return 0;
    const Atom* tkhd = t->child(fourcc("tkhd"));
    return quint16(readBE(tkhd->data, tkhdLayout(tkhd).group, 2));
}

void Mp4File::setAlternateGroup(quint32 id, quint16 group)
{
    if (Atom* t = trak(id)) {
        Atom* tkhd = t->child(fourcc("tkhd"));
        writeBE(tkhd->data, tkhdLayout(tkhd).group, 2, group);
        m_modified = true;
    }
}

qint16 Mp4File::layer(quint32 id) const
{
    const Atom* t = trak(id);
    if (!t)
        return 0;
    const Atom* tkhd = t->child(fourcc("tkhd"));
    return qint16(readBE(tkhd->data, tkhdLayout(tkhd).layer, 2));
}

void Mp4File::setLayer(quint32 id, qint16 value)
{
    if (Atom* t = trak(id)) {
        Atom* tkhd = t->child(fourcc("tkhd"));
        writeBE(tkhd->data, tkhdLayout(tkhd).layer, 2, quint16(value));
        m_modified = true;
    }
}

double Mp4File::trackWidth(quint32 id) const
{
    const Atom* t = trak(id);
    if (!t)
        return 0;
    const Atom* tkhd = t->child(fourcc("tkhd"));
    return double(readBE(tkhd->data, tkhdLayout(tkhd).width, 4)) / 65536.0;
}

double Mp4File::trackHeight(quint32 id) const
{
    const Atom* t = trak(id);
    if (!t)
        return 0;
    const Atom* tkhd = t->child(fourcc("tkhd"));
    return double(readBE(tkhd->data, tkhdLayout(tkhd).height, 4)) / 65536.0;
}

void Mp4File::setTrackSize(quint32 id, double width, double height)
{
    if (Atom* t = trak(id)) {
        Atom* tkhd = t->child(fourcc("tkhd"));
        const auto l = tkhdLayout(tkhd);
        writeBE(tkhd->data, l.width, 4, quint32(std::llround(std::clamp(width, 0.0, 65535.0) * 65536.0)));
        writeBE(tkhd->data, l.height, 4, quint32(std::llround(std::clamp(height, 0.0, 65535.0) * 65536.0)));
        m_modified = true;
    }
}

std::array<qint32, 9> Mp4File::matrix(quint32 id) const
{
    std::array<qint32, 9> m = kIdentity;
    if (const Atom* t = trak(id)) {
        const Atom* tkhd = t->child(fourcc("tkhd"));
        const int at = tkhdLayout(tkhd).matrix;
        for (int i = 0; i < 9; ++i)
            m[i] = qint32(quint32(readBE(tkhd->data, at + 4 * i, 4)));
    }
    return m;
}

void Mp4File::setMatrix(quint32 id, const std::array<qint32, 9>& m)
{
    if (Atom* t = trak(id)) {
        Atom* tkhd = t->child(fourcc("tkhd"));
        const int at = tkhdLayout(tkhd).matrix;
        for (int i = 0; i < 9; ++i)
            writeBE(tkhd->data, at + 4 * i, 4, quint32(m[i]));
        m_modified = true;
    }
}

quint16 Mp4File::videoWidth(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty() || trackType(id) != fourcc("vide"))
        return 0;
    const Atom& e = stsd->children.front();
    return quint16(readBE(e.data, 24, 2));
}

quint16 Mp4File::videoHeight(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty() || trackType(id) != fourcc("vide"))
        return 0;
    return quint16(readBE(stsd->children.front().data, 26, 2));
}

bool Mp4File::hasPixelAspectRatio(quint32 id) const
{
    const Atom* t = trak(id);
    const Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    return stsd && !stsd->children.empty() && stsd->children.front().child(fourcc("pasp"));
}

std::pair<quint32, quint32> Mp4File::pixelAspectRatio(quint32 id) const
{
    if (!hasPixelAspectRatio(id))
        return {0, 0};
    const Atom* pasp = trak(id)->find(u"mdia/minf/stbl/stsd")->children.front().child(fourcc("pasp"));
    return {quint32(readBE(pasp->data, 0, 4)), quint32(readBE(pasp->data, 4, 4))};
}

void Mp4File::setPixelAspectRatio(quint32 id, quint32 h, quint32 v)
{
    Atom* t = trak(id);
    Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty() || !stsd->children.front().container)
        return;
    QByteArray d;
    appendBE(d, 4, h);
    appendBE(d, 4, v);
    Atom& entry = stsd->children.front();
    if (Atom* pasp = entry.child(fourcc("pasp")))
        pasp->data = d;
    else
        entry.children.push_back(Atom(fourcc("pasp"), d));
    m_modified = true;
}

bool Mp4File::h264ProfileLevel(quint32 id, quint8* profile, quint8* level) const
{
    const Atom* t = trak(id);
    const Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty())
        return false;
    const Atom* avcC = stsd->children.front().child(fourcc("avcC"));
    if (!avcC || avcC->data.size() < 4)
        return false;
    if (profile)
        *profile = quint8(avcC->data[1]);
    if (level)
        *level = quint8(avcC->data[3]);
    return true;
}

std::vector<quint32> Mp4File::trackReferences(quint32 id, FourCC kind) const
{
    std::vector<quint32> out;
    const Atom* t = trak(id);
    const Atom* tref = t ? t->child(fourcc("tref")) : nullptr;
    const Atom* ref = tref ? tref->child(kind) : nullptr;
    if (!ref)
        return out;
    for (qsizetype i = 0; i + 4 <= ref->data.size(); i += 4)
        out.push_back(quint32(readBE(ref->data, i, 4)));
    return out;
}

quint32 Mp4File::referencedChapterTrackId() const
{
    for (quint32 id : trackIds()) {
        const Atom* t = trak(id);
        if (const Atom* tref = t ? t->child(fourcc("tref")) : nullptr; tref && tref->child(fourcc("chap"))) {
            const auto refs = trackReferences(id, fourcc("chap"));
            return refs.empty() ? 0 : refs.front();
        }
    }
    return 0;
}

quint32 Mp4File::firstTrackOfType(FourCC handler) const
{
    for (quint32 id : trackIds())
        if (trackType(id) == handler)
            return id;
    return 0;
}

void Mp4File::deleteTrack(quint32 id)
{
    if (!trak(id))
        return;
    std::erase_if(m_moov.children, [&](const Atom& a) { return a.type == fourcc("trak") && trackIdOf(a) == id; });
    m_pending.erase(id);
    // No reference may point at the removed track.
    for (Atom& t : m_moov.children) {
        if (t.type != fourcc("trak"))
            continue;
        Atom* tref = t.child(fourcc("tref"));
        if (!tref)
            continue;
        for (Atom& ref : tref->children) {
            QByteArray kept;
            for (qsizetype i = 0; i + 4 <= ref.data.size(); i += 4)
                if (readBE(ref.data, i, 4) != id)
                    kept.append(ref.data.mid(i, 4));
            ref.data = kept;
        }
        std::erase_if(tref->children, [](const Atom& r) { return r.data.isEmpty(); });
        if (tref->children.empty())
            t.removeChildren(fourcc("tref"));
    }
    m_modified = true;
}

// ---------------------------------------------------------------- new tracks

quint32 Mp4File::newTrackId()
{
    quint32 id = nextTrackId();
    quint32 greatest = 0;
    for (quint32 t : trackIds())
        greatest = std::max(greatest, t);
    if (id <= greatest || id == 0 || id == 0xffffffffu)
        id = greatest + 1;
    setNextTrackId(id + 1);
    return id;
}

Atom Mp4File::makeTrak(quint32 id, FourCC handler, const QString& handlerName, quint32 timeScale, Atom entry,
                       Atom mediaHeader, quint32 flags)
{
    const quint64 now = macTimeNow();
    QByteArray tkhd = fullBoxPrefix(0, flags);
    appendBE(tkhd, 4, now);
    appendBE(tkhd, 4, now);
    appendBE(tkhd, 4, id);
    appendBE(tkhd, 4, 0);
    appendBE(tkhd, 4, 0); // duration, set when saving
    appendBE(tkhd, 8, 0);
    appendBE(tkhd, 2, 0); // layer
    appendBE(tkhd, 2, 0); // alternate group
    appendBE(tkhd, 2, 0); // volume
    appendBE(tkhd, 2, 0);
    for (qint32 v : kIdentity)
        appendBE(tkhd, 4, quint32(v));
    appendBE(tkhd, 4, 0);
    appendBE(tkhd, 4, 0);

    QByteArray mdhd = fullBoxPrefix();
    appendBE(mdhd, 4, now);
    appendBE(mdhd, 4, now);
    appendBE(mdhd, 4, timeScale);
    appendBE(mdhd, 4, 0);
    mdhd.append(packLanguage(QStringLiteral("und")));
    appendBE(mdhd, 2, 0);

    QByteArray dref = fullBoxPrefix();
    appendBE(dref, 4, 1);
    Atom drefAtom(fourcc("dref"), dref);
    QByteArray url = fullBoxPrefix(0, 1); // media data in this file
    appendBE(drefAtom.data, 4, 12);
    appendBE(drefAtom.data, 4, fourcc("url "));
    drefAtom.data.append(url);

    QByteArray stsdPrefix = fullBoxPrefix();
    appendBE(stsdPrefix, 4, 1);
    Atom stbl = Atom::containerOf(fourcc("stbl"),
                                  {Atom::containerOf(fourcc("stsd"), {std::move(entry)}, stsdPrefix),
                                   makeStts({}), makeStsc({}), makeStsz({}), makeChunkOffsets({}, false)});
    Atom minf = Atom::containerOf(fourcc("minf"), {std::move(mediaHeader),
                                                   Atom::containerOf(fourcc("dinf"), {drefAtom}), std::move(stbl)});
    Atom mdia = Atom::containerOf(fourcc("mdia"), {Atom(fourcc("mdhd"), mdhd), makeHdlr(handler, handlerName),
                                                   std::move(minf)});
    return Atom::containerOf(fourcc("trak"), {Atom(fourcc("tkhd"), tkhd), std::move(mdia)});
}

quint32 Mp4File::addSubtitleTrack(const TextTrackSetup& s)
{
    QByteArray e(6, 0);
    appendBE(e, 2, 1);      // data reference index
    appendBE(e, 4, 0);      // display flags
    appendBE(e, 1, quint8(s.horizontalJustification));
    appendBE(e, 1, quint8(s.verticalJustification));
    for (quint8 c : s.backgroundRgba)
        appendBE(e, 1, c);
    appendBE(e, 2, quint16(s.boxTop));
    appendBE(e, 2, quint16(s.boxLeft));
    appendBE(e, 2, quint16(s.boxBottom));
    appendBE(e, 2, quint16(s.boxRight));
    appendBE(e, 2, 0); // default style: start
    appendBE(e, 2, 0); // end
    appendBE(e, 2, 1); // font ID
    appendBE(e, 1, 0); // face
    appendBE(e, 1, s.fontSize);
    for (quint8 c : s.textRgba)
        appendBE(e, 1, c);
    QByteArray ftab;
    appendBE(ftab, 2, 1);
    appendBE(ftab, 2, 1);
    const QByteArray font("Arial");
    appendBE(ftab, 1, font.size());
    ftab.append(font);
    Atom entry = Atom::containerOf(fourcc("tx3g"), {Atom(fourcc("ftab"), ftab)}, e);

    const quint32 id = newTrackId();
    Atom t = makeTrak(id, fourcc("sbtl"), QStringLiteral("Subtitle"), s.timeScale, std::move(entry),
                      Atom(fourcc("nmhd"), fullBoxPrefix()), 1 | 2);
    // The text box covers the subtitle band.
    Atom* tkhd = t.child(fourcc("tkhd"));
    const auto l = tkhdLayout(tkhd);
    writeBE(tkhd->data, l.width, 4, quint32(s.width) << 16);
    writeBE(tkhd->data, l.height, 4, quint32(s.height) << 16);
    // Subtitle tracks go after the last track so existing track order stays as it was.
    auto lastTrak = std::find_if(m_moov.children.rbegin(), m_moov.children.rend(),
                                 [](const Atom& a) { return a.type == fourcc("trak"); });
    m_moov.children.insert(lastTrak.base(), std::move(t));
    m_pending[id] = PendingTrack{};
    m_modified = true;
    return id;
}

void Mp4File::setTrackDurationPerChunk(quint32 id, quint64 duration)
{
    if (auto it = m_pending.find(id); it != m_pending.end())
        it->second.durationPerChunk = duration;
}

bool Mp4File::writeSample(quint32 id, const QByteArray& sample, quint64 duration)
{
    auto it = m_pending.find(id);
    if (it == m_pending.end() || m_mode != Mode::Modify)
        return false;
    it->second.samples.push_back(sample);
    it->second.durations.push_back(duration);
    m_modified = true;
    return true;
}

bool Mp4File::addTrackEdit(quint32 id, qint64 mediaTime, quint64 duration, bool dwell)
{
    Atom* t = trak(id);
    if (!t)
        return false;
    if (!t->child(fourcc("edts"))) {
        QByteArray elst = fullBoxPrefix(1);
        appendBE(elst, 4, 0);
        // right after the track header
        t->children.insert(t->children.begin() + 1, Atom::containerOf(fourcc("edts"), {Atom(fourcc("elst"), elst)}));
    }
    Atom* elst = t->find(u"edts/elst");
    if (!elst)
        return false;
    const bool wide = version(elst) == 1;
    const quint64 count = std::min<quint64>(readBE(elst->data, 4, 4),
                                            quint64(std::max<qsizetype>(elst->data.size() - 8, 0)) / (wide ? 20 : 12));
    if (!wide && (duration > 0xffffffffu || mediaTime > 0x7fffffff)) {
        // widen the existing entries first
        QByteArray w = fullBoxPrefix(1);
        appendBE(w, 4, count);
        for (quint64 i = 0; i < count; ++i) {
            appendBE(w, 8, readBE(elst->data, qsizetype(8 + i * 12), 4));
            appendBE(w, 8, quint64(qint64(qint32(readBE(elst->data, qsizetype(12 + i * 12), 4)))));
            appendBE(w, 4, readBE(elst->data, qsizetype(16 + i * 12), 4));
        }
        elst->data = w;
    }
    const int fw = version(elst) == 1 ? 8 : 4;
    appendBE(elst->data, fw, duration);
    appendBE(elst->data, fw, quint64(mediaTime));
    appendBE(elst->data, 2, dwell ? 0 : 1);
    appendBE(elst->data, 2, 0);
    writeBE(elst->data, 4, 4, count + 1);
    m_modified = true;
    return true;
}

void Mp4File::setTextBox(quint32 id, qint16 bottom, qint16 right)
{
    Atom* t = trak(id);
    Atom* stsd = t ? t->find(u"mdia/minf/stbl/stsd") : nullptr;
    if (!stsd || stsd->children.empty() || stsd->children.front().type != fourcc("tx3g"))
        return;
    // After the six reserved bytes, the data reference index, display flags, justification and background
    // colour: the default text box top, left, bottom and right.
    QByteArray& d = stsd->children.front().data;
    writeBE(d, 22, 2, quint16(bottom));
    writeBE(d, 24, 2, quint16(right));
    m_modified = true;
}

// ---------------------------------------------------------------- chapters

void Mp4File::deleteChapters(ChapterKind kind, quint32 chapterTrackId)
{
    if (int(kind) & int(ChapterKind::Nero)) {
        if (Atom* udta = m_moov.child(fourcc("udta"))) {
            if (udta->child(fourcc("chpl"))) {
                udta->removeChildren(fourcc("chpl"));
                m_modified = true;
            }
        }
    }
    if (int(kind) & int(ChapterKind::QuickTime)) {
        std::vector<quint32> doomed;
        if (chapterTrackId)
            doomed.push_back(chapterTrackId);
        for (quint32 id : trackIds())
            for (quint32 ref : trackReferences(id, fourcc("chap")))
                doomed.push_back(ref);
        for (quint32 id : doomed)
            if (trackType(id) == fourcc("text"))
                deleteTrack(id);
        // references to tracks that stay (not text tracks) are dropped too
        for (Atom& t : m_moov.children)
            if (t.type == fourcc("trak"))
                if (Atom* tref = t.child(fourcc("tref"))) {
                    tref->removeChildren(fourcc("chap"));
                    if (tref->children.empty())
                        t.removeChildren(fourcc("tref"));
                    m_modified = true;
                }
    }
}

bool Mp4File::setChapters(const std::vector<Chapter>& input, quint64 endMs, ChapterKind kind, Error* error)
{
    deleteChapters(kind);
    std::vector<Chapter> chapters;
    for (const Chapter& c : input)
        if (c.startMs < endMs)
            chapters.push_back(c);
    std::stable_sort(chapters.begin(), chapters.end(), [](const Chapter& a, const Chapter& b) { return a.startMs < b.startMs; });
    // Two chapters that start together: the later one in the list wins.
    std::vector<Chapter> unique;
    for (const Chapter& c : chapters) {
        if (!unique.empty() && unique.back().startMs == c.startMs)
            unique.back() = c;
        else
            unique.push_back(c);
    }
    if (unique.empty())
        return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("No chapter starts before the end of the movie")));

    if (int(kind) & int(ChapterKind::Nero)) {
        QByteArray d = fullBoxPrefix(1);
        appendBE(d, 4, 0);
        const size_t n = std::min<size_t>(unique.size(), 255);
        appendBE(d, 1, n);
        for (size_t i = 0; i < n; ++i) {
            appendBE(d, 8, unique[i].startMs * 10000); // 100 ns units
            QByteArray title = unique[i].title.toUtf8();
            if (title.size() > 255) {
                // cut at a character boundary
                qsizetype cut = 255;
                while (cut > 0 && (quint8(title[cut]) & 0xc0) == 0x80)
                    --cut;
                title.truncate(cut);
            }
            appendBE(d, 1, title.size());
            d.append(title);
        }
        Atom& udta = m_moov.obtain(fourcc("udta"));
        udta.children.insert(udta.children.begin(), Atom(fourcc("chpl"), d));
        m_modified = true;
    }

    if (int(kind) & int(ChapterKind::QuickTime)) {
        // Players look for the chapter reference on the picture; a file without one (sound only, or
        // anything else with a timed track) carries it on its first sound track, or its first track.
        quint32 refTrack = firstTrackOfType(fourcc("vide"));
        if (!refTrack)
            refTrack = firstTrackOfType(fourcc("soun"));
        for (quint32 id : trackIds())
            if (!refTrack && !m_pending.count(id))
                refTrack = id;
        if (!refTrack)
            return setError(error, Error(kMP42ErrorDomain, 120, QStringLiteral("No track to attach chapters to")));
        // QuickTime text sample description
        QByteArray e(6, 0);
        appendBE(e, 2, 1);
        appendBE(e, 4, 0);  // display flags
        appendBE(e, 4, 1);  // justification: centred
        appendBE(e, 6, 0);  // background colour
        appendBE(e, 8, 0);  // text box
        appendBE(e, 8, 0);
        appendBE(e, 2, 0);  // font number
        appendBE(e, 2, 0);  // face
        appendBE(e, 1, 0);
        appendBE(e, 2, 0);
        appendBE(e, 6, 0);  // foreground colour
        appendBE(e, 1, 0);  // empty font name
        QByteArray gmin = fullBoxPrefix();
        appendBE(gmin, 2, 0x40);
        for (int i = 0; i < 3; ++i)
            appendBE(gmin, 2, 0x8000);
        appendBE(gmin, 2, 0);
        appendBE(gmin, 2, 0);
        QByteArray textInfo;
        for (qint32 v : kIdentity)
            appendBE(textInfo, 4, quint32(v));
        Atom gmhd = Atom::containerOf(fourcc("gmhd"), {Atom(fourcc("gmin"), gmin), Atom(fourcc("text"), textInfo)});
        const quint32 id = newTrackId();
        Atom t = makeTrak(id, fourcc("text"), QStringLiteral("Chapters"), 1000, Atom(fourcc("text"), e),
                          std::move(gmhd), 2);
        auto lastTrak = std::find_if(m_moov.children.rbegin(), m_moov.children.rend(),
                                     [](const Atom& a) { return a.type == fourcc("trak"); });
        m_moov.children.insert(lastTrak.base(), std::move(t));
        m_pending[id] = PendingTrack{};
        setTrackLanguage(id, QStringLiteral("eng"));

        // One sample per chapter; a chapter that does not start at 0 keeps its time through an empty edit.
        const quint64 firstStart = unique.front().startMs;
        for (size_t i = 0; i < unique.size(); ++i) {
            const quint64 next = i + 1 < unique.size() ? unique[i + 1].startMs : endMs;
            QByteArray title = unique[i].title.toUtf8();
            title.truncate(std::min<qsizetype>(title.size(), 0xffff - 12));
            QByteArray sample;
            appendBE(sample, 2, title.size());
            sample.append(title);
            appendBE(sample, 4, 12); // text encoding: UTF-8
            appendBE(sample, 4, fourcc("encd"));
            appendBE(sample, 4, 0x100);
            m_pending[id].samples.push_back(sample);
            m_pending[id].durations.push_back(next - unique[i].startMs);
        }
        const quint32 mts = movieTimeScale() ? movieTimeScale() : 1000;
        if (firstStart > 0) {
            addTrackEdit(id, -1, firstStart * mts / 1000);
            addTrackEdit(id, 0, (endMs - firstStart) * mts / 1000);
        }
        Atom* ref = trak(refTrack);
        Atom& tref = ref->obtain(fourcc("tref"));
        Atom& chap = tref.obtain(fourcc("chap"), false);
        chap.data.clear();
        appendBE(chap.data, 4, id);
        m_modified = true;
    }
    return true;
}

std::vector<Chapter> Mp4File::neroChapters() const
{
    std::vector<Chapter> out;
    const Atom* chpl = m_moov.find(u"udta/chpl");
    if (!chpl)
        return out;
    const QByteArray& d = chpl->data;
    qsizetype at = version(chpl) == 1 ? 8 : 4;
    const quint64 n = readBE(d, at, 1);
    ++at;
    for (quint64 i = 0; i < n && at + 9 <= d.size(); ++i) {
        Chapter c;
        c.startMs = readBE(d, at, 8) / 10000;
        const qsizetype len = qsizetype(readBE(d, at + 8, 1));
        at += 9;
        c.title = QString::fromUtf8(d.mid(at, len));
        at += len;
        out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------- items

namespace {

// QuickTime keeps some of the tags the iTunes list has codes for elsewhere: as user-data text items
// ('©nam', '©des', ...) and as 'mdta' keys. items() offers their values as iTunes items and setItems()
// moves them into the list, so that no reader shows an old value beside the one we wrote.
// The software that made a file has no iTunes code of its own: it is offered as the encoding tool when
// that is free, but stays a tag of its own (`tag`), so that it is never taken for an old copy of the tool.
struct TakenCode {
    FourCC code = 0; // the iTunes item it is offered as; 0: none
    FourCC tag = 0;  // the tag it is; 0: the item's own
    FourCC identity() const { return tag ? tag : code; }
};

const std::pair<FourCC, TakenCode> kUserDataTextCodes[] = {
    {fourcc("\251nam"), {fourcc("\251nam")}}, {fourcc("\251ART"), {fourcc("\251ART")}},
    {fourcc("\251alb"), {fourcc("\251alb")}}, {fourcc("\251cmt"), {fourcc("\251cmt")}},
    {fourcc("\251gen"), {fourcc("\251gen")}}, {fourcc("\251wrt"), {fourcc("\251wrt")}},
    {fourcc("\251day"), {fourcc("\251day")}}, {fourcc("\251too"), {fourcc("\251too")}},
    {fourcc("\251des"), {fourcc("desc")}},     {fourcc("\251cpy"), {fourcc("cprt")}},
    {fourcc("\251swr"), {fourcc("\251too"), fourcc("\251swr")}},
};

// Apple names its keys "com.apple.quicktime.title" and so on; FFmpeg writes the bare names.
const std::pair<const char*, TakenCode> kMdtaKeyCodes[] = {
    {"title", {fourcc("\251nam")}},     {"artist", {fourcc("\251ART")}},   {"album", {fourcc("\251alb")}},
    {"comment", {fourcc("\251cmt")}},   {"description", {fourcc("desc")}}, {"copyright", {fourcc("cprt")}},
    {"genre", {fourcc("\251gen")}},     {"composer", {fourcc("\251wrt")}}, {"encoder", {fourcc("\251too")}},
    {"software", {fourcc("\251too"), fourcc("\251swr")}},
};

TakenCode userDataTextCode(FourCC code)
{
    for (auto [from, to] : kUserDataTextCodes)
        if (from == code)
            return to;
    return {};
}

TakenCode mdtaKeyCode(const QByteArray& name)
{
    static const QByteArray apple = QByteArrayLiteral("com.apple.quicktime.");
    const QByteArray bare = name.startsWith(apple) ? name.mid(apple.size()) : name;
    for (auto [key, code] : kMdtaKeyCodes)
        if (bare == key)
            return code;
    return {};
}

// Which QuickTime tags the item list takes over. items() offers each iTunes code's first holder (the item
// lists, then keys, then user-data text) and setItems() takes over that one. A later holder of the same
// tag is an old copy and goes as well; one of another tag that shares the code (the software beside the
// encoding tool) was never offered, so it stays where it is.
class TakeOver {
public:
    explicit TakeOver(const std::vector<MetaItem>& listed)
    {
        for (const MetaItem& item : listed)
            m_holders.emplace(item.code, item.code);
    }
    // Whether the item list offers (and so takes over) a tag found next, in items()' order.
    bool offers(TakenCode c) { return m_holders.emplace(c.code, c.identity()).second; }
    // Whether setItems() removes it: offered, or an old copy of the tag that holds its code.
    bool takes(TakenCode c) { return offers(c) || m_holders.at(c.code) == c.identity(); }

private:
    std::map<FourCC, FourCC> m_holders; // iTunes code -> the tag whose value it carries
};

// The value of a user-data text item, as UTF-8: its one record, a 16-bit length, a 16-bit language code
// and the text. Nothing when the record does not fill the payload exactly, or when there are texts in
// more than one language (replacing the item by one value would lose the others), so that a box we
// cannot carry over whole is neither read nor replaced.
std::optional<QByteArray> userDataText(const QByteArray& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const qsizetype length = qsizetype(readBE(payload, 0, 2));
    const quint16 language = quint16(readBE(payload, 2, 2));
    if (length != payload.size() - 4)
        return std::nullopt;
    QByteArray text = payload.mid(4, length);
    while (text.endsWith('\0'))
        text.chop(1);
    // Classic Macintosh language codes (below 0x400) came with Mac OS Roman text, though newer writers
    // put UTF-8 there as well; the other codes always mean UTF-8.
    if (text.isValidUtf8())
        return text;
    if (language < 0x400)
        return text::decode(text, text::kMacOSRoman).toUtf8();
    return std::nullopt;
}

FourCC handlerOf(const Atom& meta)
{
    const Atom* hdlr = meta.child(fourcc("hdlr"));
    return hdlr ? FourCC(readBE(hdlr->data, 8, 4)) : 0;
}

// An iTunes item list: handler 'mdir', or (as some writers leave it) no handler and no keys.
bool isItemListMeta(const Atom& a)
{
    if (a.type != fourcc("meta") || !a.container)
        return false;
    return a.child(fourcc("hdlr")) ? handlerOf(a) == fourcc("mdir") : !a.child(fourcc("keys"));
}

bool isKeyedMeta(const Atom& a)
{
    return a.type == fourcc("meta") && a.container && handlerOf(a) == fourcc("mdta");
}

bool sameItem(const MetaItem& a, const MetaItem& b)
{
    return a.code == b.code && (a.code != fourcc("----") || (a.mean == b.mean && a.name == b.name));
}

std::vector<MetaItem> readItemList(const Atom& meta)
{
    std::vector<MetaItem> out;
    const Atom* ilst = meta.child(fourcc("ilst"));
    if (!ilst)
        return out;
    for (const Atom& a : ilst->children) {
        MetaItem item;
        item.code = a.type;
        for (const Atom& c : a.children) {
            if (c.type == fourcc("mean"))
                item.mean = QString::fromUtf8(c.data.mid(4));
            else if (c.type == fourcc("name"))
                item.name = QString::fromUtf8(c.data.mid(4));
            else if (c.type == fourcc("data") && c.data.size() >= 8)
                item.values.push_back({quint32(readBE(c.data, 0, 4) & 0xffffff), quint32(readBE(c.data, 4, 4)), c.data.mid(8)});
        }
        out.push_back(std::move(item));
    }
    return out;
}

// The keys of an 'mdta' meta box, and for each the iTunes code it can be taken over as (none when it
// stays) with its text. Nothing when the keys or the list indexed by them are malformed: such a box stays
// as it is.
struct KeyedTags {
    struct Key {
        FourCC space;
        QByteArray name;
        TakenCode code;
        QByteArray text;
    };
    std::vector<Key> keys;
    bool takesAny() const
    {
        return std::any_of(keys.begin(), keys.end(), [](const Key& k) { return k.code.code != 0; });
    }
};

std::optional<KeyedTags> keyedTags(const Atom& meta)
{
    const Atom* keys = meta.child(fourcc("keys"));
    const Atom* ilst = meta.child(fourcc("ilst"));
    if (!keys || keys->container || !ilst || !ilst->container)
        return std::nullopt;
    const MetadataKeys table = readKeysPayload(keys->data);
    if (!table.complete)
        return std::nullopt;
    KeyedTags t;
    for (const MetadataKey& k : table.keys)
        t.keys.push_back({k.space, k.name, {}, {}});
    std::vector<int> uses(t.keys.size(), 0);
    for (const Atom& item : ilst->children) {
        if (item.type == 0 || item.type > t.keys.size())
            return std::nullopt;
        ++uses[item.type - 1];
    }
    for (const Atom& item : ilst->children) {
        KeyedTags::Key& key = t.keys[item.type - 1];
        const TakenCode code = key.space == fourcc("mdta") ? mdtaKeyCode(key.name) : TakenCode{};
        // Only a single plain UTF-8 value is taken over; anything richer (several languages, other types)
        // would lose something as one iTunes text, so it stays where it is.
        if (!code.code || uses[item.type - 1] != 1 || !item.container || item.children.size() != 1)
            continue;
        const Atom& data = item.children.front();
        if (data.type != fourcc("data") || data.container || data.data.size() < 8 || readBE(data.data, 0, 4) != 1)
            continue;
        const QByteArray text = data.data.mid(8);
        if (!text.isValidUtf8())
            continue;
        key.code = code;
        key.text = text;
    }
    return t;
}

// Removes the keys the item list takes over, and their values, from every keyed meta box among the
// children of `parent`, renumbering the values of the keys that stay. A box left without keys goes.
void removeTakenKeys(Atom& parent, TakeOver& takeOver)
{
    for (size_t i = 0; i < parent.children.size();) {
        Atom& meta = parent.children[i];
        auto t = isKeyedMeta(meta) ? keyedTags(meta) : std::nullopt;
        if (t)
            for (KeyedTags::Key& key : t->keys)
                if (key.code.code && !takeOver.takes(key.code))
                    key.code = {};
        if (!t || !t->takesAny()) {
            ++i;
            continue;
        }
        Atom* keys = meta.child(fourcc("keys"));
        Atom* ilst = meta.child(fourcc("ilst"));
        std::vector<quint32> renumbered(t->keys.size(), 0);
        QByteArray d = keys->data.left(4); // version and flags
        appendBE(d, 4, 0);
        quint32 kept = 0;
        for (size_t k = 0; k < t->keys.size(); ++k) {
            const KeyedTags::Key& key = t->keys[k];
            if (key.code.code)
                continue;
            renumbered[k] = ++kept;
            appendBE(d, 4, 8 + quint64(key.name.size()));
            appendBE(d, 4, key.space);
            d.append(key.name);
        }
        if (kept == 0) {
            parent.children.erase(parent.children.begin() + qsizetype(i));
            continue;
        }
        writeBE(d, 4, 4, kept);
        keys->data = d;
        std::erase_if(ilst->children, [&](const Atom& item) { return t->keys[item.type - 1].code.code != 0; });
        for (Atom& item : ilst->children)
            item.type = renumbered[item.type - 1];
        ++i;
    }
}

// The items of every item list among the user data's children: later lists are the newer (writers that
// did not recognise a list sometimes added another after it), so their items replace the same items of
// earlier ones.
std::vector<MetaItem> listedItems(const Atom* udta)
{
    std::vector<MetaItem> out;
    if (!udta)
        return out;
    for (const Atom& meta : udta->children) {
        if (!isItemListMeta(meta))
            continue;
        std::vector<MetaItem> list = readItemList(meta);
        std::erase_if(out, [&](const MetaItem& i) {
            return std::any_of(list.begin(), list.end(), [&](const MetaItem& n) { return sameItem(i, n); });
        });
        for (MetaItem& i : list)
            out.push_back(std::move(i));
    }
    return out;
}

// What a child of the user data can be taken over as: a text item of a known code that we can read.
TakenCode takenUserDataText(const Atom& a)
{
    const TakenCode code = a.container ? TakenCode{} : userDataTextCode(a.type);
    return code.code && userDataText(a.data) ? code : TakenCode{};
}

} // namespace

std::vector<MetaItem> Mp4File::items() const
{
    const Atom* udta = m_moov.child(fourcc("udta"));
    std::vector<MetaItem> out = listedItems(udta);

    // QuickTime tags fill in what the list lacks: keys first (Apple's richer form), then user-data text.
    TakeOver takeOver(out);
    std::vector<const Atom*> keyed;
    for (const Atom& a : m_moov.children)
        if (isKeyedMeta(a))
            keyed.push_back(&a);
    if (udta)
        for (const Atom& a : udta->children)
            if (isKeyedMeta(a))
                keyed.push_back(&a);
    for (const Atom* meta : keyed)
        if (const auto t = keyedTags(*meta))
            for (const KeyedTags::Key& key : t->keys)
                if (key.code.code && takeOver.offers(key.code))
                    out.push_back(MetaItem{key.code.code, {}, {}, {ItemValue{1, 0, key.text}}});
    if (udta)
        for (const Atom& a : udta->children)
            if (const TakenCode code = takenUserDataText(a); code.code && takeOver.offers(code))
                out.push_back(MetaItem{code.code, {}, {}, {ItemValue{1, 0, *userDataText(a.data)}}});
    return out;
}

void Mp4File::setItems(const std::vector<MetaItem>& list)
{
    // What items() took over from QuickTime text items and keys is in `list` now (or was removed by the
    // caller): the old copies go, or readers would show them beside ours. Decided in items()' order, so
    // that what it did not offer stays. The movie box comes first, as removing a box there moves the user
    // data box.
    TakeOver takeOver(listedItems(m_moov.child(fourcc("udta"))));
    removeTakenKeys(m_moov, takeOver);
    Atom& udta = m_moov.obtain(fourcc("udta"));
    removeTakenKeys(udta, takeOver);
    std::erase_if(udta.children, [&](const Atom& a) {
        const TakenCode code = takenUserDataText(a);
        return code.code && takeOver.takes(code);
    });
    // One item list, in the first list box: items() read `list` from all of them, so the others go.
    std::optional<size_t> at;
    for (size_t i = 0; i < udta.children.size();) {
        if (!isItemListMeta(udta.children[i]))
            ++i;
        else if (!at)
            at = i++;
        else
            udta.children.erase(udta.children.begin() + qsizetype(i));
    }
    if (!at) {
        udta.children.push_back(Atom::containerOf(fourcc("meta"), {}, fullBoxPrefix()));
        at = udta.children.size() - 1;
    }
    Atom* meta = &udta.children[*at];
    if (!meta->child(fourcc("hdlr")))
        meta->children.insert(meta->children.begin(), makeHdlr(fourcc("mdir"), QString(), fourcc("appl")));
    Atom& ilst = meta->obtain(fourcc("ilst"));
    ilst.children.clear();
    for (const MetaItem& item : list) {
        Atom a = Atom::containerOf(item.code);
        if (item.code == fourcc("----")) {
            a.children.push_back(Atom(fourcc("mean"), itemString(item.mean)));
            a.children.push_back(Atom(fourcc("name"), itemString(item.name)));
        }
        for (const ItemValue& v : item.values) {
            QByteArray d;
            appendBE(d, 4, v.type & 0xffffff);
            appendBE(d, 4, v.locale);
            d.append(v.bytes);
            a.children.push_back(Atom(fourcc("data"), d));
        }
        ilst.children.push_back(std::move(a));
    }
    m_modified = true;
}

// ---------------------------------------------------------------- saving

quint64 Mp4File::headerRoom(quint64 movieBoxBytes)
{
    return movieBoxBytes + spareRoomFor(movieBoxBytes);
}

quint64 Mp4File::headerRoomForSamples(quint64 samples)
{
    // Per sample at most: size 4, time 8, composition offset 8, sync 4, and a chunk of its own (offset 8,
    // chunk run 12), rounded up; the fixed part covers headers, tags and chapter lists.
    return headerRoom(64 * 1024 + 48 * samples);
}

quint64 Mp4File::headerRoomFor(double seconds, double framesPerSecond, double audioPacketsPerSecond,
                               quint64 extraSamples)
{
    // The picture and sound tables are the writer's (FFmpeg's MP4 muxer), which run-length codes times
    // and chunks: about 8 bytes a sample without B-frames and 15 with them, so 24 with margin. The
    // tracks the post-processing adds may give every sample a chunk of its own: the full 48.
    const double counted = seconds + 1;
    const quint64 mediaSamples = quint64(counted * framesPerSecond) + quint64(counted * audioPacketsPerSecond) + 64;
    return headerRoom(64 * 1024 + 24 * mediaSamples + 48 * extraSamples);
}

quint64 Mp4File::pendingBytes() const
{
    quint64 total = 0;
    for (const auto& [id, p] : m_pending)
        for (const QByteArray& s : p.samples)
            total += quint64(s.size());
    return total;
}

QByteArray Mp4File::pendingSampleBytes() const
{
    QByteArray media;
    media.reserve(qsizetype(pendingBytes()));
    for (const auto& [id, p] : m_pending)
        if (trak(id)) // as layOutPendingSamples() places them
            for (const QByteArray& sample : p.samples)
                media.append(sample);
    return media;
}

void Mp4File::layOutPendingSamples(quint64 dataStart, quint64 dataBytes)
{
    const bool wideOffsets = dataStart + dataBytes > 0xffffffffull;
    quint64 laidOut = 0; // bytes of the samples placed so far, in the order pendingSampleBytes() gives them
    for (auto& [id, p] : m_pending) {
        Atom* t = trak(id);
        if (!t)
            continue;
        ChunkLayout layout;
        quint64 chunkDuration = 0;
        for (size_t i = 0; i < p.samples.size(); ++i) {
            const bool newChunk = layout.offsets.empty() || p.durationPerChunk == 0 || chunkDuration >= p.durationPerChunk;
            if (newChunk) {
                layout.offsets.push_back(dataStart + laidOut);
                layout.samplesPerChunk.push_back(0);
                chunkDuration = 0;
            }
            ++layout.samplesPerChunk.back();
            chunkDuration += p.durations[i];
            laidOut += quint64(p.samples[i].size());
        }
        Atom* stbl = t->find(u"mdia/minf/stbl");
        Atom* stsd = stbl->child(fourcc("stsd"));
        Atom stsdCopy = *stsd;
        stbl->children.clear();
        stbl->children.push_back(std::move(stsdCopy));
        stbl->children.push_back(makeStts(p.durations));
        stbl->children.push_back(makeStsc(layout));
        stbl->children.push_back(makeStsz(p.samples));
        stbl->children.push_back(makeChunkOffsets(layout.offsets, wideOffsets));

        quint64 mediaDuration = 0;
        for (quint64 d : p.durations)
            mediaDuration += d;
        Atom* mdhd = t->find(u"mdia/mdhd");
        writeBE(mdhd->data, 16, 4, std::min<quint64>(mediaDuration, 0xffffffffu));
        const quint32 mts = movieTimeScale() ? movieTimeScale() : 1000;
        const quint32 ts = trackTimeScale(id) ? trackTimeScale(id) : 1000;
        quint64 trackDuration = mediaDuration * mts / ts;
        if (const Atom* elst = t->find(u"edts/elst"))
            trackDuration = editListDuration(*elst);
        Atom* tkhd = t->child(fourcc("tkhd"));
        const auto l = tkhdLayout(tkhd);
        writeBE(tkhd->data, l.duration, l.durationBytes, trackDuration);
        if (trackDuration > movieDuration())
            setMovieDuration(trackDuration);
    }
}

bool Mp4File::save(Error* error)
{
    if (m_mode != Mode::Modify)
        return setError(error, fileError(QStringLiteral("%1 was opened read-only").arg(m_path)));
    const Layout& L = m_layout;
    UndoableFile file(m_path, L.fileSize);
    if (!file.isOpen())
        return setError(error, fileError(QStringLiteral("Cannot open %1 for writing: %2").arg(m_path, file.errorText())));
    if (file.currentSize() != L.fileSize)
        return setError(error, fileError(QStringLiteral("%1 changed since it was opened").arg(m_path)));

    const quint64 dataBytes = pendingBytes();
    const quint32 mdatHeader = dataBytes + 16 > 0xffffffffull ? 16 : 8;
    const quint64 mdatBytes = dataBytes ? mdatHeader + dataBytes : 0;
    const Atom moovBefore = m_moov;
    const std::vector<quint64> chunkStarts = allChunkOffsets(moovBefore);
    auto touchesMedia = [&](quint64 from, quint64 to) {
        auto it = std::lower_bound(chunkStarts.begin(), chunkStarts.end(), from);
        return it != chunkStarts.end() && *it < to;
    };

    // New samples go in a media data box at the end of the file, except when the movie box is appended
    // too (see below); the new movie box is laid out for that position.
    layOutPendingSamples(L.fileSize + mdatHeader, dataBytes);
    QByteArray moovBytes = m_moov.serialize();
    quint64 S = quint64(moovBytes.size());

    // Where the new movie box goes, and the one header write ("switch") that makes it the file's movie
    // box. Before the switch every byte written lies in the payload of a free box or past the old end of
    // the file, so the file still plays as it did.
    enum class Place { AfterOld, BeforeOld, AppendedLast, Appended } place;
    quint64 moovAt = 0;
    QByteArray moovTail;  // header of a free box after the new movie box, hiding what lies behind it
    quint64 tailRoom = 0; // the size of that free box
    quint64 switchAt = 0; // where the switch is written
    QByteArray switchBytes;
    const quint64 m0 = L.moov.offset, m1 = L.moov.end();
    const quint64 coverFrom = L.freeBefore ? L.freeBefore->offset : m0; // merges free space before the old box
    // Room in the free box before the old one for the new box and the header of the free space behind it,
    // which covers the old box and any free box after it; both must lie before the old box.
    auto fitsInFreeBefore = [&] {
        if (!L.freeBefore || touchesMedia(L.freeBefore->offset, m0))
            return false;
        const quint64 at = L.freeBefore->offset + L.freeBefore->headerSize;
        if (at + S > m0)
            return false;
        const quint64 room = (L.freeAfter ? L.freeAfter->end() : m1) - (at + S);
        return at + S + quint64(freeHeader(room).size()) <= m0;
    };
    if (L.freeAfter && L.freeAfter->size >= S + 16 && !touchesMedia(L.freeAfter->offset, L.freeAfter->end())) {
        // In the free box after the old movie box; the switch turns everything up to it into free space.
        place = Place::AfterOld;
        moovAt = L.freeAfter->offset + 16;
        quint64 rest = L.freeAfter->end() - moovAt - S;
        if (rest > 0 && rest < 8) {
            moovAt += rest;
            rest = 0;
        }
        tailRoom = rest;
        switchAt = coverFrom;
        switchBytes = freeHeader(moovAt - coverFrom);
    } else if (fitsInFreeBefore()) {
        // In the free box before it: the new box right after the (now empty) free box's header, followed by
        // free space that covers the old movie box and any free box after it.
        place = Place::BeforeOld;
        moovAt = L.freeBefore->offset + L.freeBefore->headerSize;
        tailRoom = (L.freeAfter ? L.freeAfter->end() : m1) - (moovAt + S);
        switchAt = L.freeBefore->offset;
        switchBytes = freeHeader(L.freeBefore->headerSize);
    } else if (L.moovLast) {
        // The old box ends the file: everything new is appended inside a free box, which the switch merges
        // into free space covering the old movie box, so that what follows it comes into view.
        place = Place::AppendedLast;
        m_moov = moovBefore;
        layOutPendingSamples(L.fileSize + 16 + mdatHeader, dataBytes);
        moovBytes = m_moov.serialize();
        S = quint64(moovBytes.size());
        moovAt = L.fileSize + 16 + mdatBytes;
        tailRoom = spareRoomFor(S);
        switchAt = coverFrom;
        switchBytes = freeHeader(L.fileSize + 16 - coverFrom);
    } else {
        // No room at the front and media after it: the new box is appended as free space, then made the
        // movie box, then the old one becomes free space. Between those two header writes other players
        // still use the first, unchanged movie box.
        place = Place::Appended;
        moovAt = L.fileSize + mdatBytes;
        tailRoom = spareRoomFor(S);
    }
    if (tailRoom)
        moovTail = freeHeader(tailRoom);

    auto fail = [&](const QString& why) {
        m_moov = moovBefore;
        QString undoProblem;
        if (!file.undo(&undoProblem))
            return setError(error, fileError(QStringLiteral("Cannot write %1: %2. The file could not be put back "
                                                            "as it was (%3); it still plays as before.")
                                                 .arg(m_path, why, undoProblem)));
        return setError(error, fileError(QStringLiteral("Cannot write %1: %2").arg(m_path, why)));
    };

    const bool appends = dataBytes > 0 || place == Place::AppendedLast || place == Place::Appended;
    if (appends && L.lastBoxSizeZero) {
        // The last box runs to the end of the file: give it its real size before anything follows it.
        const quint64 size = L.fileSize - L.lastBoxOffset;
        if (size > 0xffffffffull)
            return fail(QStringLiteral("its last box has no size and is too large to be given one"));
        QByteArray s;
        appendBE(s, 4, size);
        if (!file.write(L.lastBoxOffset, s))
            return fail(file.errorText());
    }
    if (place == Place::AppendedLast) {
        if (!file.write(L.fileSize, boxHeader(fourcc("free"), 16 + mdatBytes + S + tailRoom, true)))
            return fail(file.errorText());
    }
    if (dataBytes) {
        const quint64 at = place == Place::AppendedLast ? L.fileSize + 16 : L.fileSize;
        if (!file.write(at, boxHeader(fourcc("mdat"), mdatBytes, mdatHeader == 16))
            || !file.write(at + mdatHeader, pendingSampleBytes()))
            return fail(file.errorText());
    }
    QByteArray moovOut = moovBytes;
    if (place == Place::Appended)
        writeBE(moovOut, 4, 4, fourcc("free"));
    if (!file.write(moovAt, moovOut))
        return fail(file.errorText());
    if (!moovTail.isEmpty()) {
        // Appended room is written out in full, so that the file's length covers it.
        QByteArray tail = moovTail;
        if (place == Place::AppendedLast || place == Place::Appended)
            tail.append(QByteArray(qsizetype(tailRoom) - moovTail.size(), '\0'));
        if (!file.write(moovAt + S, tail))
            return fail(file.errorText());
    }
    // Everything new is on disk before the file is switched over to it.
    if (!file.sync())
        return fail(file.errorText());
    if (place == Place::Appended) {
        QByteArray type;
        appendBE(type, 4, fourcc("moov"));
        QByteArray freeType;
        appendBE(freeType, 4, fourcc("free"));
        if (!file.write(moovAt + 4, type) || !file.sync() || !file.write(m0 + 4, freeType))
            return fail(file.errorText());
    } else if (!file.write(switchAt, switchBytes)) {
        return fail(file.errorText());
    }
    if (!file.sync())
        return fail(file.errorText());
    file.commit();

    m_pending.clear();
    m_modified = false;
    Error layoutError;
    if (!readLayout(&layoutError)) {
        // Written, but the next save would not know where things lie.
        m_mode = Mode::Read;
        return setError(error, layoutError);
    }
    return true;
}

// ---------------------------------------------------------------- create

bool Mp4File::create(const QString& path, FourCC majorBrand, const std::vector<FourCC>& compatibleBrands,
                     quint32 timeScale, Error* error)
{
    QByteArray ftyp;
    appendBE(ftyp, 4, majorBrand);
    appendBE(ftyp, 4, 0);
    for (FourCC b : compatibleBrands)
        appendBE(ftyp, 4, b);
    const quint64 now = macTimeNow();
    QByteArray mvhd = fullBoxPrefix();
    appendBE(mvhd, 4, now);
    appendBE(mvhd, 4, now);
    appendBE(mvhd, 4, timeScale);
    appendBE(mvhd, 4, 0);
    appendBE(mvhd, 4, 0x00010000); // rate 1.0
    appendBE(mvhd, 2, 0x0100);     // volume 1.0
    appendBE(mvhd, 10, 0);
    for (qint32 v : kIdentity)
        appendBE(mvhd, 4, quint32(v));
    appendBE(mvhd, 24, 0);
    appendBE(mvhd, 4, 1); // next track ID
    const QByteArray bytes = Atom(fourcc("ftyp"), ftyp).serialize()
        + Atom::containerOf(fourcc("moov"), {Atom(fourcc("mvhd"), mvhd)}).serialize();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return setError(error, fileError(QStringLiteral("Cannot create %1: %2").arg(path, f.errorString())));
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.remove();
        return setError(error, fileError(QStringLiteral("Cannot write %1").arg(path)));
    }
    return true;
}

// ---------------------------------------------------------------- optimize

bool Mp4File::hasMovieBoxFirst(const QString& path)
{
    auto read = readMovieBox(path);
    if (!read)
        return false;
    const auto& top = read->reader.root().children;
    const auto firstMdat = std::find_if(top.begin(), top.end(), [](const Box& b) { return b.type == fourcc("mdat"); });
    return firstMdat == top.end() || firstMdat->offset > read->box().offset;
}

bool Mp4File::optimize(const QString& givenPath, Error* error, Room roomWanted)
{
    // Through a symbolic link the file it points to is rewritten; the link stays a link.
    const QString canonical = QFileInfo(givenPath).canonicalFilePath();
    const QString path = canonical.isEmpty() ? givenPath : canonical;
    auto read = readMovieBox(path);
    if (!read)
        return setError(error, read.error());
    const auto& top = read->reader.root().children;
    const Box& moovBox = read->box();
    Atom& moov = read->moov;

    // Already header first: nothing to move, and the free space around the movie box stays for later
    // edits, unless there is more of it than the caller lets a file keep.
    const auto firstMdat = std::find_if(top.begin(), top.end(), [](const Box& b) { return b.type == fourcc("mdat"); });
    const bool finished = roomWanted == Room::Finished;
    quint64 freeBytes = 0, otherBytes = 0; // other: all but free space and the movie box
    for (const Box& b : top) {
        if (b.type == fourcc("free") || b.type == fourcc("skip"))
            freeBytes += b.size;
        else if (&b != &moovBox)
            otherBytes += b.size;
    }
    const bool tooMuchFree = finished && freeBytes > maxFreeBytesFor(otherBytes + moovBox.size);
    if ((firstMdat == top.end() || firstMdat->offset > moovBox.offset) && !tooMuchFree)
        return true;
    // The room after the movie box: a free box too small to have a header is no room at all.
    auto roomAfter = [&](quint64 moovSize) -> quint64 {
        quint64 room = spareRoomFor(moovSize);
        if (finished)
            room = std::min(room, maxFreeBytesFor(otherBytes + moovSize));
        return room < 8 ? 0 : room;
    };

    // New order: what stands before the first media data (file type and the like), the movie box, then
    // the rest in its order. Free space is dropped; fresh room follows the movie box.
    std::vector<const Box*> head, tail;
    bool seenMdat = false;
    for (const Box& b : top) {
        if (b.type == fourcc("moov") || b.type == fourcc("free") || b.type == fourcc("skip"))
            continue;
        if (b.type == fourcc("mdat"))
            seenMdat = true;
        (seenMdat ? tail : head).push_back(&b);
    }
    // A box that ran to the end of the file gets a real size header.
    auto headerOut = [&](const Box& b) -> quint32 {
        if (&b != &top.back())
            return b.headerSize;
        return b.size + 8 > 0xffffffffull ? 16 : b.headerSize == 16 ? 16 : 8;
    };

    struct Piece {
        quint64 oldStart, oldEnd, newStart; // payload ranges
    };
    std::vector<Piece> pieces;
    std::vector<std::pair<Atom*, std::pair<std::vector<quint64>, bool>>> tables;
    for (Atom& t : moov.children)
        if (t.type == fourcc("trak"))
            if (Atom* stbl = t.find(u"mdia/minf/stbl")) {
                bool wide = false;
                auto offs = readChunkOffsets(*stbl, &wide);
                tables.push_back({stbl, {offs, wide}});
            }

    // Room after the movie box, so that later edits write their movie box there instead of at the end.
    for (int round = 0; round < 4; ++round) {
        const quint64 moovSize = moov.size();
        pieces.clear();
        quint64 pos = 0;
        for (const Box* b : head) {
            pieces.push_back({b->payloadOffset(), b->end(), pos + headerOut(*b)});
            pos += b->size - b->headerSize + headerOut(*b);
        }
        pos += moovSize + roomAfter(moovSize);
        for (const Box* b : tail) {
            pieces.push_back({b->payloadOffset(), b->end(), pos + headerOut(*b)});
            pos += b->size - b->headerSize + headerOut(*b);
        }
        std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.oldStart < b.oldStart; });
        bool grew = false;
        for (auto& [stbl, table] : tables) {
            std::vector<quint64> moved;
            moved.reserve(table.first.size());
            bool needWide = table.second;
            for (quint64 o : table.first) {
                auto it = std::upper_bound(pieces.begin(), pieces.end(), o,
                                           [](quint64 v, const Piece& p) { return v < p.oldStart; });
                if (it == pieces.begin() || o >= std::prev(it)->oldEnd)
                    return setError(error, fileError(QStringLiteral("A chunk of %1 lies outside its media data").arg(path)));
                const Piece& p = *std::prev(it);
                const quint64 n = o - p.oldStart + p.newStart;
                if (n > 0xffffffffull)
                    needWide = true;
                moved.push_back(n);
            }
            if (needWide && !table.second) {
                table.second = true;
                grew = true;
            }
            replaceChunkOffsets(*stbl, moved, table.second);
        }
        if (!grew && moov.size() == moovSize)
            break;
    }

    const QFileInfo info(path);
    QTemporaryFile tmp(info.dir().filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(info.fileName())));
    if (!tmp.open())
        return setError(error, fileError(QStringLiteral("Cannot create a temporary file next to %1: %2").arg(path, tmp.errorString())));
    QFile src(path);
    if (!src.open(QIODevice::ReadOnly))
        return setError(error, fileError(QStringLiteral("Cannot read %1: %2").arg(path, src.errorString())));
    QByteArray buffer;
    auto copyBox = [&](const Box& b) {
        const quint32 h = headerOut(b);
        const QByteArray header = boxHeader(b.type, b.size - b.headerSize + h, h == 16);
        if (tmp.write(header) != header.size() || !src.seek(qint64(b.payloadOffset())))
            return false;
        quint64 left = b.payloadSize();
        constexpr qint64 kChunk = 4 * 1024 * 1024;
        buffer.resize(kChunk);
        while (left > 0) {
            const qint64 n = qint64(std::min<quint64>(left, kChunk));
            if (src.read(buffer.data(), n) != n || tmp.write(buffer.constData(), n) != n)
                return false;
            left -= quint64(n);
        }
        return true;
    };
    for (const Box* b : head)
        if (!copyBox(*b))
            return setError(error, fileError(QStringLiteral("Cannot write the optimized copy of %1").arg(path)));
    QByteArray moovOut = moov.serialize();
    const quint64 room = roomAfter(quint64(moovOut.size()));
    if (room > 0) {
        moovOut.append(freeHeader(room));
        moovOut.append(QByteArray(qsizetype(room) - freeHeader(room).size(), '\0'));
    }
    if (tmp.write(moovOut) != moovOut.size())
        return setError(error, fileError(QStringLiteral("Cannot write the optimized copy of %1").arg(path)));
    for (const Box* b : tail)
        if (!copyBox(*b))
            return setError(error, fileError(QStringLiteral("Cannot write the optimized copy of %1").arg(path)));
    if (!tmp.flush() || ::fsync(tmp.handle()) != 0)
        return setError(error, fileError(QStringLiteral("Cannot write the optimized copy of %1").arg(path)));
    tmp.setPermissions(QFile::permissions(path));
    const QString tmpName = tmp.fileName();
    if (std::rename(QFile::encodeName(tmpName).constData(), QFile::encodeName(path).constData()) != 0)
        return setError(error, fileError(QStringLiteral("Cannot replace %1 with its optimized copy").arg(path)));
    tmp.setAutoRemove(false);
    return true;
}

} // namespace tavlora::mp4
