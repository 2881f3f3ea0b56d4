/*
 * Tests the subtitle-search helpers against tables of inputs and the outputs they must give. The
 * helpers turn a filled search template into an address, pick which download types are kept and
 * name the saved file, and prepare a per-item download folder. They also choose between importing
 * a download and unpacking it, and gather subtitle files from an unpacked folder. The filesystem
 * tests work inside temporary directories, which are removed when each test ends.
 * kSubtitleExtensions is shared by the naming, step and gathering tests.
 */
#include "services/search/SubtitleSearch.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavlora::search {
namespace {

using test::fileBytes;
using test::writeFileBytes;

// The importer's extensions, as the browser passes them.
const QStringList kSubtitleExtensions = {"srt", "sub", "ass", "ssa", "stl"};

// Reserved address characters such as ?, &, =, + and / pass through unchanged, while spaces,
// quotes, percent signs and non-ASCII letters are percent-encoded, the letters as their UTF-8
// bytes, so é becomes %C3%A9.
TEST(SubtitleSearch, FilledTemplatesAreEscapedAsAWhole)
{
    const struct {
        const char* filled;
        const char* address;
    } cases[] = {
        // A percent sign the template holds as text is escaped like any other character.
        {"https://example.org/s.php?q=Alien&submit=S%F6k", "https://example.org/s.php?q=Alien&submit=S%25F6k"},
        {"https://example.org/search/The Wire/2/5", "https://example.org/search/The%20Wire/2/5"},
        {"https://example.org/?q=Amélie \"2001\"", "https://example.org/?q=Am%C3%A9lie%20%222001%22"},
        {"https://example.org/?q=Lost+s2e5", "https://example.org/?q=Lost+s2e5"},
        {"https://example.org/a-b_c.d!e~f*g'h(i)j;k/l?m:n@o&p=q+r$s,t", "https://example.org/a-b_c.d!e~f*g'h(i)j;k/l?m:n@o&p=q+r$s,t"},
    };
    // Streaming the filled template after the check names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(subtitleSearchAddress(QString::fromUtf8(c.filled)).toEncoded(), QByteArray(c.address)) << c.filled;
}

// Matching is exact and case-sensitive: "TEXT/SRT", a longer name such as "application/zip2" and
// the empty string are all refused.
TEST(SubtitleSearch, OnlyTheSixArchiveAndSubtitleTypesAreDownloaded)
{
    for (const char* type : {"application/x-rar-compressed", "application/rar", "application/zip",
                             "application/x-zip-compressed", "application/octet-stream", "text/srt"})
        EXPECT_TRUE(isDownloadedMimeType(QString::fromLatin1(type))) << type;
    for (const char* type : {"text/html", "text/plain", "application/x-7z-compressed", "TEXT/SRT", "application/zip2", ""})
        EXPECT_FALSE(isDownloadedMimeType(QString::fromLatin1(type))) << type;
}

// "subs.zip\"attachment\"attachment" loses only its last "\"attachment"; what is left ends in no
// known extension, so ".zip" from its type is appended. Path separators and leading dots turn into
// underscores, and a name left empty becomes "download".
TEST(SubtitleSearch, DownloadNamesLoseTheAttachmentSuffixAndCannotLeaveTheFolder)
{
    const struct {
        const char* suggested;
        const char* type;
        const char* saved;
    } cases[] = {
        {"Movie.srt\"attachment", "text/srt", "Movie.srt"},
        {"Movie.srt", "application/octet-stream", "Movie.srt"},
        {"subs.zip\"attachment\"attachment", "application/zip", "subs.zip\"attachment.zip"}, // cut once, as sent
        {"../../.bashrc", "application/octet-stream", "____.bashrc"},
        {"/etc/passwd", "application/octet-stream", "_etc_passwd"},
        {".hidden.srt", "text/srt", "_hidden.srt"},
        {"\"attachment", "application/octet-stream", "download"},
        {"", "application/octet-stream", "download"},
        // A name that does not say what the file is gets the extension of its type; one that does keeps it.
        {"dl.php", "application/zip", "dl.php.zip"},
        {"get", "application/x-zip-compressed", "get.zip"},
        {"get", "application/x-rar-compressed", "get.rar"},
        {"get", "application/rar", "get.rar"},
        {"get", "text/srt", "get.srt"},
        {"Pack.RAR", "application/zip", "Pack.RAR"},
        {"subs.tar.gz", "application/octet-stream", "subs.tar.gz"},
        {"Movie.ASS", "text/srt", "Movie.ASS"},
        {"page.html", "application/octet-stream", "page.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(downloadFileName(QString::fromUtf8(c.suggested), QString::fromLatin1(c.type), kSubtitleExtensions),
                  QString::fromUtf8(c.saved))
            << c.suggested << " " << c.type;
}

// Only the named item's folder under the root may be emptied; the sibling folder and the loose
// export file must survive every call.
TEST(SubtitleSearch, TheDownloadFolderIsEmptiedButNeverWithoutAnItemId)
{
    QTemporaryDir scratch;
    const QString other = scratch.filePath("other-item/keep.srt");
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("other-item")) && writeFileBytes(other, "keep"));
    // The loose file in the root checks that preparing an item's folder leaves the rest of the
    // root alone.
    ASSERT_TRUE(writeFileBytes(scratch.filePath("export.mp4"), "an export in progress"));

    // No id, or an id that is no plain name, refuses without touching anything.
    for (const char* uuid : {"", "..", ".", "a/b", "../other-item"})
        EXPECT_FALSE(prepareDownloadFolder(scratch.path(), QString::fromLatin1(uuid)).ok()) << uuid;
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(scratch.filePath("export.mp4")));

    const QString uuid = QStringLiteral("6F1C2A7E-0C55-4C1D-9B0A-1F2E3D4C5B6A");
    // The first call creates the folder, and the result is the root joined with the id.
    Result<QString> folder = prepareDownloadFolder(scratch.path(), uuid);
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error().message);
    EXPECT_EQ(*folder, scratch.filePath(uuid));
    // Earlier downloads go, and a link inside is removed without following it.
    ASSERT_TRUE(writeFileBytes(*folder + "/old.zip", "old") && QDir().mkpath(*folder + "/Subs/deeper") &&
                writeFileBytes(*folder + "/Subs/deeper/a.srt", "a") && writeFileBytes(*folder + "/.hidden", "h"));
    // The link points at the sibling item, so following it would delete keep.srt; the check after
    // the second call proves it is still there.
    ASSERT_TRUE(QFile::link(scratch.filePath("other-item"), *folder + "/link"));
    // A second call on a folder that already exists must empty it of files, nested folders, hidden
    // files and links.
    folder = prepareDownloadFolder(scratch.path(), uuid);
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(QDir(*folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(fileBytes(other), "keep");
    EXPECT_TRUE(QFile::exists(scratch.filePath("export.mp4")));

    // A link in the item's place is not a folder to empty.
    QTemporaryDir scratch2;
    // The item's path is itself a link to another folder, so it must be refused rather than
    // emptied through the link.
    ASSERT_TRUE(QFile::link(scratch.filePath("other-item"), scratch2.filePath(uuid)));
    EXPECT_FALSE(prepareDownloadFolder(scratch2.path(), uuid).ok());
    EXPECT_EQ(fileBytes(other), "keep");
}

// The extension check ignores case (a.SRT) and looks only at the last suffix, so a.srt.zip is
// unpacked; .html is imported but .htm is not.
TEST(SubtitleSearch, SubtitleAndHtmlFilesAreImportedAsTheyAreAndEverythingElseIsUnpacked)
{
    for (const char* name : {"a.srt", "a.SRT", "a.html", "a.ass", "a.ssa", "a.sub", "a.stl"})
        EXPECT_EQ(stepForDownload(QString::fromLatin1(name), kSubtitleExtensions), DownloadStep::Import) << name;
    for (const char* name : {"a.zip", "a.rar", "a.tar.gz", "a.7z", "a", "a.srt.zip", "a.htm"})
        EXPECT_EQ(stepForDownload(QString::fromLatin1(name), kSubtitleExtensions), DownloadStep::Extract) << name;
}

// Neither link may be followed, so outside.srt appears under neither name; __MACOSX entries, dot
// files and movie.srt.txt are left out too.
TEST(SubtitleSearch, SubtitleFilesAreFoundInSubfoldersButNotInMacJunkOrHiddenFiles)
{
    QTemporaryDir dir;
    for (const char* path : {"b.srt", "A.ASS", "readme.txt", "Season 1/e01.SUB", "Season 1/e02.stl", "x/y/z.ssa",
                             "__MACOSX/._b.srt", "Season 1/__MACOSX/._e01.sub", ".hidden.srt", "movie.srt.txt"}) {
        const QString full = dir.filePath(QString::fromUtf8(path));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).absolutePath()) && writeFileBytes(full, "x")) << path;
    }
    QTemporaryDir outside;
    ASSERT_TRUE(writeFileBytes(outside.filePath("outside.srt"), "x"));
    ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("linked")));
    ASSERT_TRUE(QFile::link(outside.filePath("outside.srt"), dir.filePath("link.srt")));
    // The expected paths are in code-point order, so uppercase A.ASS and "Season 1" come before
    // b.srt.
    const QStringList expected = {dir.filePath("A.ASS"), dir.filePath("Season 1/e01.SUB"), dir.filePath("Season 1/e02.stl"),
                                  dir.filePath("b.srt"), dir.filePath("x/y/z.ssa")};
    EXPECT_EQ(subtitleFilesIn(dir.path(), kSubtitleExtensions), expected);
}

} // namespace
} // namespace tavlora::search
