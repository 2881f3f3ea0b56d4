#pragma once
// Helpers shared by the MP4 class tests: fixtures, outside readers and subtitle dictionaries.

#include "SubtitleTestSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tavlora::test {

// (pts, duration, size) of every packet of one stream, times in milliseconds.
struct Packet {
    qint64 ptsMs;
    qint64 durationMs;
    int size;
    bool operator==(const Packet&) const = default;
};
// The packets of one stream as ffprobe sees them; inputOptions go before the file (such as
// {"-ignore_editlist", "1"} for the track's own timeline).
inline std::vector<Packet> packets(const QString& path, const QString& stream, const QStringList& inputOptions = {})
{
    const QJsonObject j = QJsonDocument::fromJson(
                              runTool("ffprobe", QStringList{"-v", "error", "-select_streams", stream, "-show_entries",
                                                             "packet=pts_time,duration_time,size", "-of", "json"}
                                                     + inputOptions + QStringList{path})
                                  .out)
                              .object();
    std::vector<Packet> out;
    for (const QJsonValue& v : j["packets"].toArray()) {
        const QJsonObject p = v.toObject();
        out.push_back({qRound64(p["pts_time"].toString().toDouble() * 1000),
                       qRound64(p["duration_time"].toString().toDouble() * 1000), p["size"].toString().toInt()});
    }
    return out;
}

inline void PrintTo(const Packet& p, std::ostream* os)
{
    *os << "{" << p.ptsMs << "ms +" << p.durationMs << " " << p.size << "B}";
}

inline QByteArray streamHash(const QString& path, const QString& map)
{
    auto r = runTool("ffmpeg", {"-v", "error", "-i", path, "-map", map, "-c", "copy", "-f", "streamhash", "-"});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return r.out;
}

inline QByteArray decodeErrors(const QString& path)
{
    auto r = runTool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    return r.ok() ? r.err : QByteArray("ffmpeg failed: ") + r.err;
}

// SubRip text of one subtitle stream, without the font tags ffmpeg adds for the track's font and size.
inline QString srtOf(const QString& path, const QString& map = QStringLiteral("0:s:0"))
{
    auto r = runTool("ffmpeg", {"-v", "error", "-i", path, "-map", map, "-f", "srt", "-"});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return QString::fromUtf8(r.out).remove(QRegularExpression("</?font[^>]*>"));
}

inline QString atomicParsley(const QString& path)
{
    auto r = runTool("AtomicParsley", {path, "-t"});
    EXPECT_TRUE(r.ok()) << r.err.toStdString();
    return QString::fromUtf8(r.out);
}

struct Cue {
    const char* text;
    quint32 begin, end;
};

inline QVariantMap subtitleDict(const std::vector<Cue>& cues, const QString& twoLetter = QStringLiteral("en"))
{
    QVariantList items;
    for (const Cue& c : cues)
        items << QVariant::fromValue(rawCue(QString::fromUtf8(c.text), c.begin, c.end));
    return {{"subtitlesArray", items}, {"languageTwoCharCode", twoLetter}, {"timeOffset", 0}};
}

} // namespace tavlora::test
