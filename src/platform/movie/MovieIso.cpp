/*
 * Reads movie headers, track headers, handlers, track names, chapter references and metadata items
 * straight from the box tree of an ISO file, and patches a few fixed-size header fields in place.
 * Each entry point opens its own BoxReader, finds moov, reads payloads up to a size limit and
 * decodes big-endian fields at offsets that depend on the header's version byte. Patches seek to
 * byte positions inside existing boxes and overwrite them through a QFile without changing any
 * size, so the positions the reader found stay valid.
 */
#include "platform/movie/MovieIso.h"

#include "platform/mp4/BoxReader.h"
#include "platform/mp4/KeysBox.h"
#include "platform/text/TextEncoding.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace tavlora::movieiso {

using mp4::Box;
using mp4::BoxReader;
using mp4::fourcc;

namespace {

// An out-of-range read gives 0 rather than failing, so a short payload yields zero fields instead
// of an error; the same holds for be16 and be64.
quint32 be32(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    return qFromBigEndian<quint32>(b.constData() + at);
}
quint16 be16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return qFromBigEndian<quint16>(b.constData() + at);
}
quint64 be64(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 8 > b.size())
        return 0;
    return qFromBigEndian<quint64>(b.constData() + at);
}

// Offsets inside a tkhd payload (after the box header), by version.
struct TkhdLayout {
    int trackID, layer, matrix, width, height;
};
// Any version other than 1 is laid out as version 0. Version 0 gives trackID 12, layer 32, matrix
// 40, width 76 and height 80; version 1 gives 20, 44, 52, 88 and 92.
TkhdLayout tkhdLayout(int version)
{
    // version/flags 4; times and duration 16 (v0) or 28 (v1) plus 4 reserved around the track ID.
    const int base = version == 1 ? 4 + 8 + 8 : 4 + 4 + 4;
    const int trackID = base;
    const int afterDuration = trackID + 4 + 4 + (version == 1 ? 8 : 4);
    const int layer = afterDuration + 8;
    const int matrix = layer + 2 + 2 + 2 + 2;
    return {trackID, layer, matrix, matrix + 36, matrix + 40};
}

// The handler type is the third word of the hdlr payload, after version/flags and a 4-byte field.
// A missing or unreadable box gives 0.
OSType handlerOf(const BoxReader& reader, const Box* hdlr)
{
    if (!hdlr)
        return 0;
    auto p = reader.readPayload(*hdlr, 64);
    return p ? be32(*p, 8) : 0;
}

// The value bytes and data type of a 'data' box below an item.
bool readDataBox(const BoxReader& reader, const Box& item, quint32* type, QByteArray* value)
{
    const Box* data = item.child(fourcc("data"));
    if (!data)
        return false;
    auto p = reader.readPayload(*data);
    // The first word holds the data type in its low 24 bits and the value starts after 8 bytes, so
    // a shorter payload drops the item.
    if (!p || p->size() < 8)
        return false;
    *type = be32(*p, 0) & 0x00FFFFFF;
    *value = p->mid(8);
    return true;
}

void readIlst(const BoxReader& reader, const Box& meta, OSType storage, const QStringList& keys,
              std::vector<MetadataItem>& out)
{
    const Box* ilst = meta.child(fourcc("ilst"));
    if (!ilst)
        return;
    for (const Box& item : ilst->children) {
        MetadataItem mi;
        mi.storageFormat = storage;
        if (storage == osType("mdta")) {
            // In mdta storage the item's box type is a number, not a code: type 3 names keys[2],
            // and 0 or a value past the table skips the item.
            const qsizetype index = qsizetype(item.type); // 1-based key index
            if (index < 1 || index > keys.size())
                continue;
            mi.key = keys.at(index - 1);
        } else if (item.type == fourcc("----")) {
            auto text = [&](const char (&t)[5]) {
                const Box* b = item.child(fourcc(t));
                if (!b)
                    return QString();
                auto p = reader.readPayload(*b, 4096);
                return p && p->size() > 4 ? QString::fromUtf8(p->mid(4)) : QString();
            };
            // Gives "----:mean:name", with an empty part when a box is missing or holds only its
            // 4-byte header.
            mi.key = QStringLiteral("----:%1:%2").arg(text("mean"), text("name"));
        } else {
            mi.key = mp4::fourccToString(item.type);
        }
        if (!readDataBox(reader, item, &mi.dataType, &mi.value))
            continue;
        out.push_back(std::move(mi));
    }
}

QStringList readKeys(const BoxReader& reader, const Box& meta)
{
    QStringList keys;
    const Box* kb = meta.child(fourcc("keys"));
    if (!kb)
        return keys;
    auto p = reader.readPayload(*kb, 1 << 20);
    if (!p)
        return keys;
    // A damaged table still names the items before the damage.
    for (const mp4::MetadataKey& key : mp4::readKeysPayload(*p).keys)
        keys << QString::fromUtf8(key.name);
    return keys;
}

} // namespace

// Null only when the file does not open or lacks moov/mvhd. An unreadable mvhd payload leaves the
// movie fields at 0, but the tracks are still read.
std::optional<IsoFacts> readIsoFacts(const QString& path)
{
    auto reader = BoxReader::open(path);
    if (!reader)
        return std::nullopt;
    const Box* moov = reader->find(u"moov");
    const Box* mvhd = moov ? moov->child(fourcc("mvhd")) : nullptr;
    if (!mvhd)
        return std::nullopt;
    IsoFacts facts;
    if (auto p = reader->readPayload(*mvhd, 256)) {
        const int v = p->isEmpty() ? 0 : quint8(p->at(0));
        // In version 1, 64-bit creation and modification times move the scale from 12 to 20 and
        // widen the duration to 8 bytes; the poster time moves from 80 to 92.
        if (v == 1) {
            facts.timeScale = qint32(be32(*p, 20));
            facts.duration = qint64(be64(*p, 24));
            facts.posterTime = be32(*p, 92);
        } else {
            facts.timeScale = qint32(be32(*p, 12));
            facts.duration = be32(*p, 16);
            facts.posterTime = be32(*p, 80);
        }
    }
    for (const Box* trak : moov->childrenOfType(fourcc("trak"))) {
        const Box* tkhd = trak->child(fourcc("tkhd"));
        if (!tkhd)
            continue;
        auto p = reader->readPayload(*tkhd, 256);
        if (!p || p->isEmpty())
            continue;
        TrackFacts t;
        const int v = quint8(p->at(0));
        const TkhdLayout l = tkhdLayout(v);
        // The first word's top byte is the version, so the flags are its low 24 bits.
        t.flags = be32(*p, 0) & 0x00FFFFFF;
        t.trackID = int(be32(*p, l.trackID));
        t.layer = qint16(be16(*p, l.layer));
        // ty is the eighth of the nine 4-byte matrix words, 28 bytes into the matrix.
        t.matrixTy = qint32(be32(*p, l.matrix + 28));
        // 16.16 fixed point: 0x01400000 gives 320.0.
        t.width = double(be32(*p, l.width)) / 65536.0;
        t.height = double(be32(*p, l.height)) / 65536.0;
        t.handlerType = handlerOf(*reader, trak->find(u"mdia/hdlr"));
        if (const Box* mdhd = trak->find(u"mdia/mdhd")) {
            if (auto m = reader->readPayload(*mdhd, 64); m && !m->isEmpty()) {
                if (quint8(m->at(0)) == 1) {
                    t.mediaTimeScale = qint32(be32(*m, 20));
                    t.mediaDuration = qint64(be64(*m, 24));
                    t.mediaLanguage = be16(*m, 32);
                } else {
                    t.mediaTimeScale = qint32(be32(*m, 12));
                    t.mediaDuration = be32(*m, 16);
                    t.mediaLanguage = be16(*m, 20);
                }
            }
        }
        if (const Box* name = trak->find(u"udta/name")) {
            if (auto n = reader->readPayload(*name, 1024))
                t.name = QString::fromUtf8(*n).section(QChar(0), 0, 0);
        }
        if (const Box* chap = trak->find(u"tref/chap")) {
            if (auto c = reader->readPayload(*chap, 4096)) {
                // Each 4 bytes is one referenced track ID, and a trailing partial word is ignored.
                // The IDs from all tracks go into one set.
                for (qsizetype at = 0; at + 4 <= c->size(); at += 4)
                    facts.chapterTrackIDs.insert(int(be32(*c, at)));
            }
        }
        // A later track with the same ID replaces the earlier one.
        facts.tracks[t.trackID] = t;
    }
    return facts;
}

// A file that opens but has no moov gives an empty list, not an error.
Result<std::vector<MetadataItem>> readMetadataItems(const QString& path)
{
    auto reader = BoxReader::open(path);
    if (!reader)
        return reader.error();
    std::vector<MetadataItem> mdta, udta, itms;
    const Box* moov = reader->find(u"moov");
    if (!moov)
        return std::vector<MetadataItem>{};

    // 'meta' boxes sit in the movie box (QuickTime) or in its user data (iTunes, FFmpeg); their handler
    // tells which storage format they hold.
    std::vector<const Box*> metas = moov->childrenOfType(fourcc("meta"));
    const Box* ud = moov->child(fourcc("udta"));
    if (ud) {
        for (const Box* m : ud->childrenOfType(fourcc("meta")))
            metas.push_back(m);
    }
    for (const Box* meta : metas) {
        const OSType handler = handlerOf(*reader, meta->child(fourcc("hdlr")));
        // A meta with an mdir handler, or with any other handler and an ilst, is read as itms. One
        // with neither adds nothing.
        if (handler == osType("mdta"))
            readIlst(*reader, *meta, osType("mdta"), readKeys(*reader, *meta), mdta);
        else if (handler == osType("mdir") || meta->child(fourcc("ilst")))
            readIlst(*reader, *meta, osType("itms"), {}, itms);
    }

    // User-data text items: codes beginning with the copyright sign, each holding one or more
    // (size, language, text) records; the first record is the item's value.
    if (ud) {
        for (const Box& item : ud->children) {
            // Only leaf boxes whose type has 0xA9 as its high byte are taken. Only the first
            // record is read, so any further records are dropped.
            if ((item.type >> 24) != 0xA9 || item.container)
                continue;
            auto p = reader->readPayload(item, 1 << 20);
            if (!p || p->size() < 4)
                continue;
            const quint16 size = be16(*p, 0);
            const quint16 lang = be16(*p, 2);
            // A record whose declared size runs past the payload drops the whole item.
            if (4 + qsizetype(size) > p->size())
                continue;
            MetadataItem mi;
            mi.storageFormat = osType("udta");
            mi.key = mp4::fourccToString(item.type);
            mi.value = p->mid(4, size);
            mi.dataType = 1;
            // Language codes below 0x400 are classic Macintosh codes whose text is in Mac OS Roman (the
            // script of the Western languages); ISO-packed codes (and "unspecified") carry UTF-8.
            if (lang < 0x400) {
                bool ok = false;
                const QString text = text::decode(mi.value, text::kMacOSRoman, &ok);
                // When the Mac OS Roman decoding fails, the raw bytes stay as they are and the
                // item is marked with type 3 instead of 1.
                if (ok)
                    mi.value = text.toUtf8();
                else
                    mi.dataType = 3;
            }
            udta.push_back(std::move(mi));
        }
    }
    std::vector<MetadataItem> all;
    all.reserve(mdta.size() + udta.size() + itms.size());
    // Joining the lists gives the order mdta, udta, itms, whatever the order of the boxes in the
    // file.
    for (auto* v : {&mdta, &udta, &itms})
        for (auto& i : *v)
            all.push_back(std::move(i));
    return all;
}

// For each trak, every patch with its ID is applied to a copy of the tkhd payload, and the copy is
// written back only when a byte changed. Language patches are separate 2-byte writes into mdhd. An
// empty list returns true without opening the file.
bool patchTrackHeaders(const QString& path, const std::vector<TrackHeaderPatch>& patches, Error* error)
{
    if (patches.empty())
        return true;
    auto reader = BoxReader::open(path);
    if (!reader)
        return setError(error, reader.error());
    const Box* moov = reader->find(u"moov");
    if (!moov)
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("No movie box in %1").arg(path)});
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, f.errorString()});
    for (const Box* trak : moov->childrenOfType(fourcc("trak"))) {
        const Box* tkhd = trak->child(fourcc("tkhd"));
        if (!tkhd)
            continue;
        auto p = reader->readPayload(*tkhd, 256);
        if (!p || p->isEmpty())
            continue;
        QByteArray b = *p;
        const TkhdLayout l = tkhdLayout(quint8(b.at(0)));
        // A tkhd too short to hold the height field is skipped, and so its mdhd is not patched
        // either.
        if (b.size() < l.height + 4)
            continue;
        const int id = int(be32(b, l.trackID));
        // Several patches for one ID apply in list order, so a later patch overwrites a field set
        // by an earlier one.
        for (const auto& patch : patches) {
            if (patch.trackID != id)
                continue;
            if (patch.enabled) {
                const quint32 flags = be32(b, 0);
                // Only bit 0 (enabled) changes, so the version byte in the same word is kept.
                qToBigEndian<quint32>(*patch.enabled ? (flags | 1u) : (flags & ~1u), b.data());
            }
            if (patch.layer)
                qToBigEndian<qint16>(qint16(*patch.layer), b.data() + l.layer);
            if (patch.matrixTy)
                qToBigEndian<qint32>(*patch.matrixTy, b.data() + l.matrix + 28);
        }
        if (b != *p) {
            if (!f.seek(qint64(tkhd->payloadOffset())) || f.write(b) != b.size())
                return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, f.errorString()});
        }
        const Box* mdhd = trak->find(u"mdia/mdhd");
        for (const auto& patch : patches) {
            if (patch.trackID != id || !patch.mediaLanguage || !mdhd)
                continue;
            auto m = reader->readPayload(*mdhd, 64);
            if (!m || m->isEmpty())
                continue;
            // The language sits after the version-dependent times, scale and duration: at 32 in
            // version 1 and at 20 otherwise.
            const qsizetype at = quint8(m->at(0)) == 1 ? 32 : 20;
            if (m->size() < at + 2)
                continue;
            char field[2];
            qToBigEndian<quint16>(*patch.mediaLanguage, field);
            if (!f.seek(qint64(mdhd->payloadOffset()) + at) || f.write(field, 2) != 2)
                return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, f.errorString()});
        }
    }
    return true;
}

// The poster is rescaled to the header's own scale and clamped to the unsigned 32-bit field: 1.5 s
// with scale 600 writes 900, and a negative time writes 0. A scale of 0 or less, or a payload too
// short for the field, counts as unreadable.
bool patchPosterTime(const QString& path, MovieTime poster, Error* error)
{
    auto reader = BoxReader::open(path);
    if (!reader)
        return setError(error, reader.error());
    const Box* mvhd = reader->find(u"moov/mvhd");
    if (!mvhd)
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("No movie header in %1").arg(path)});
    auto p = reader->readPayload(*mvhd, 256);
    if (!p || p->isEmpty())
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("Unreadable movie header in %1").arg(path)});
    const bool v1 = quint8(p->at(0)) == 1;
    const qint32 scale = qint32(be32(*p, v1 ? 20 : 12));
    const qsizetype at = v1 ? 92 : 80;
    if (scale <= 0 || p->size() < at + 4)
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, QStringLiteral("Unreadable movie header in %1").arg(path)});
    char field[4];
    qToBigEndian<quint32>(quint32(std::clamp<qint64>(poster.rescaled(scale).value, 0, 0xFFFFFFFFll)), field);
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(mvhd->payloadOffset()) + at) || f.write(field, 4) != 4)
        return setError(error, {kMovieErrorDomain, MovieErrorWriteFailed, f.errorString()});
    return true;
}

// Codes from 0 to 0x3FF pass through as Macintosh codes, and negative codes fall through to the
// ISO code. The ISO code is lowercased and packed as three 5-bit letters, each minus 0x60: "eng"
// gives (5<<10)|(14<<5)|7 = 0x15C7. Anything other than exactly three letters a–z becomes "und".
quint16 mediaLanguageField(int quickTimeCode, const QString& iso6392)
{
    if (quickTimeCode >= 0 && quickTimeCode < 0x400)
        return quint16(quickTimeCode);
    QString code = iso6392.toLower();
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        code = QStringLiteral("und");
    return quint16(((code[0].unicode() - 0x60) << 10) | ((code[1].unicode() - 0x60) << 5) | (code[2].unicode() - 0x60));
}

} // namespace tavlora::movieiso
