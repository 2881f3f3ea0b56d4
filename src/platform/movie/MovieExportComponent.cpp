/*
 * Builds the fixed list of export components on first use and answers lookups against it. build
 * assembles each entry's default settings with two small helpers, numbers the entries in list
 * order and adds kMovieExportNeedsPicture to those that write pictures. all caches the result in a
 * function-local static, and find and componentWith scan it in that order. find returns copies,
 * while componentWith returns a pointer into the cached list, which lives until the program ends.
 */
#include "platform/movie/MovieExportComponent.h"
#include "platform/movie/ExportSettings.h"

namespace tavlora::ExportComponents {

namespace {

std::vector<MovieExportComponent> build()
{
    using namespace ExportSettings;
    // Every entry starts with these flags; the picture flag is added later in the loop.
    const quint32 base = kCanMovieExportFiles | kHasMovieExportUserInterface | kComponentIsThreadSafe;
    auto av = [](const char* container, const char* video, const char* audio) {
        return QVariantMap{{kContainer, QString::fromLatin1(container)},
                           {kVideoCodec, QString::fromLatin1(video)},
                           {kAudioCodec, QString::fromLatin1(audio)},
                           {kVideoEnabled, true},
                           {kAudioEnabled, true}};
    };
    // Sound-only settings set videoEnabled false, so writesPictures is false for these entries and
    // they never get kMovieExportNeedsPicture.
    auto soundOnly = [](const char* container, const char* audio) {
        return QVariantMap{{kContainer, QString::fromLatin1(container)},
                           {kAudioCodec, QString::fromLatin1(audio)},
                           {kVideoEnabled, false},
                           {kAudioEnabled, true}};
    };
    // The M4V and 3G settings start from av and add keys that av does not set.
    QVariantMap m4v = av("ipod", "libx264", "aac");
    m4v.insert(kProfile, QStringLiteral("main"));
    m4v.insert(kFastStart, true);
    QVariantMap threeG = av("3gp", "h263", "aac");
    threeG.insert(kWidth, 176);
    threeG.insert(kHeight, 144);
    threeG.insert(kSampleRate, 8000);
    threeG.insert(kChannels, 1);

    std::vector<MovieExportComponent> list = {
        {kMovieExportType, osType("MooV"), osType("appl"), base, QStringLiteral("QuickTime Movie"), QStringLiteral("mov"), 0, av("mov", "libx264", "aac")},
        {kMovieExportType, osType("mpg4"), osType("appl"), base, QStringLiteral("MPEG-4"), QStringLiteral("mp4"), 0, av("mp4", "mpeg4", "aac")},
        {kMovieExportType, osType("M4V "), osType("appl"), base, QStringLiteral("Apple Device (H.264, M4V)"), QStringLiteral("m4v"), 0, m4v},
        {kMovieExportType, osType("3gpp"), osType("appl"), base, QStringLiteral("3G"), QStringLiteral("3gp"), 0, threeG},
        {kMovieExportType, osType("VfW "), osType("appl"), base, QStringLiteral("AVI"), QStringLiteral("avi"), 0, av("avi", "mpeg4", "libmp3lame")},
        {kMovieExportType, osType("MkvF"), osType("Tavl"), base, QStringLiteral("Matroska"), QStringLiteral("mkv"), 0, av("matroska", "libx264", "aac")},
        {kMovieExportType, osType("M4A "), osType("appl"), base, QStringLiteral("Apple MPEG-4 Audio"), QStringLiteral("m4a"), 0, soundOnly("ipod", "aac")},
        {kMovieExportType, osType("AIFF"), osType("soun"), base, QStringLiteral("Sound to AIFF"), QStringLiteral("aif"), 0, soundOnly("aiff", "pcm_s16be")},
        {kMovieExportType, osType("WAVE"), osType("soun"), base, QStringLiteral("Sound to Wave"), QStringLiteral("wav"), 0, soundOnly("wav", "pcm_s16le")},
    };
    // Identifiers follow list order: the first entry gets 0x7A560001 and the ninth gets
    // 0x7A560009.
    quint32 id = 0x7A560001;
    for (auto& c : list) {
        c.identifier = id++;
        // Six of the nine entries use av, which sets videoEnabled true, so those six get the flag.
        if (c.writesPictures())
            c.flags |= kMovieExportNeedsPicture;
    }
    return list;
}

} // namespace

const std::vector<MovieExportComponent>& all()
{
    // The list is built only on the first call; a local static's initialization runs once even
    // with concurrent callers.
    static const std::vector<MovieExportComponent> list = build();
    return list;
}

std::vector<MovieExportComponent> find(OSType type, OSType subtype, OSType manufacturer, quint32 flags, quint32 mask)
{
    std::vector<MovieExportComponent> out;
    for (const auto& c : all()) {
        // Flags are compared only in the mask's bits. For example, mask kMovieExportNeedsPicture
        // with flags 0 yields the three sound-only entries.
        if (c.type == type && (!subtype || c.subtype == subtype) && (!manufacturer || c.manufacturer == manufacturer)
            && (c.flags & mask) == (flags & mask))
            out.push_back(c);
    }
    return out;
}

const MovieExportComponent* componentWith(OSType subtype, OSType manufacturer)
{
    // Both values must match exactly, so zero is no wildcard here, unlike in find.
    for (const auto& c : all())
        if (c.subtype == subtype && c.manufacturer == manufacturer)
            return &c;
    return nullptr;
}

} // namespace tavlora::ExportComponents
