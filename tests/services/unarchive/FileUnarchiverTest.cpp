// Unpacking downloaded archives: the reader each file name selects, every form unpacking into the
// archive's folder, progress that adds up to the archive, and the hostile archives a subtitle site can
// serve (escaping names, links, devices, bombs), none of which may change anything outside the folder or
// leave half an extraction behind.

#include "services/unarchive/FileUnarchiver.h"

#include "platform/core/Utf8CharacterType.h"

#include "Rar4Fixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/sysmacros.h>
#include <thread>

using namespace tavlora;
using test::fileBytes;
using test::str;
using test::writeFileBytes;

namespace {

// Every wait in these tests is bounded by this one minute. A worker that never reports makes
// waitForEnd return false and the test fail, rather than hang the run.
constexpr int kWaitMs = 60000;

// Two SRT cues, one line holding a non-ASCII letter, serve as the usual payload. Unpacked copies
// are compared byte for byte, so content bytes must pass through untouched.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,500\nHallo, Welt!\n\n2\n00:00:03,000 --> 00:00:04,000\nÄrger\n";

// Records what an unarchiver tells its delegate, from its worker thread.
class Recorder : public FileUnarchiverDelegate {
public:
    // Success and failure both go through ended, which tells them apart only by the flag, so both
    // counts and the thread check stay in one place.
    void unarchiverDidFinish(FileUnarchiver* u) override { ended(u, true); }
    void unarchiverDidFail(FileUnarchiver* u) override { ended(u, false); }
    // The late-call check comes first. The hook then runs before the mutex is taken, so a hook
    // that blocks the worker (as the deletion test does) never holds the lock that ends() and
    // waitForEnd need on the test thread.
    void unarchiverExtractedLength(FileUnarchiver*, qint64 length) override
    {
        noteLateCall();
        if (onProgress)
            onProgress();
        std::lock_guard lock(mutex);
        lengths.push_back(length);
    }

    // Returns false only when a minute passes without an end. The predicate also covers an end
    // that came before the wait began and any spurious wakeup.
    bool waitForEnd()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return finished + failed > 0; });
    }
    // Reads the total under the lock, so it can be polled while the worker may still be writing.
    int ends()
    {
        std::lock_guard lock(mutex);
        return finished + failed;
    }

    // Runs inside each progress call, on the worker thread.
    std::function<void()> onProgress;
    // Set once the unarchiver's destructor has returned; a call after that counts as late.
    std::atomic<bool> unarchiverGone{false};
    // Counts delegate calls that arrive after unarchiverGone is set; each test expects it to stay
    // zero.
    std::atomic<int> lateCalls{0};

    // Guards finished, failed, onOtherThread, error, message and lengths, which the worker writes
    // and the test thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    int failed = 0;
    // Overwritten at each end call; true when that call ran on a thread other than the one that
    // built this Recorder.
    bool onOtherThread = false;
    UnarchiveError error = UnarchiveError::None;
    QString message;
    std::vector<qint64> lengths;

private:
    // A call is late only once the test has set unarchiverGone after deleting the unarchiver, so
    // calls made during the delete itself are not counted.
    void noteLateCall()
    {
        if (unarchiverGone.load())
            ++lateCalls;
    }
    // The error and its sentence are read from the unarchiver before the lock is taken, while the
    // call is still in progress and the unarchiver still exists. Only a failure stores them, so a
    // success leaves error at None. notify_all then wakes any waitForEnd.
    void ended(FileUnarchiver* u, bool success)
    {
        noteLateCall();
        const UnarchiveError e = u->error();
        const QString m = u->errorString();
        std::lock_guard lock(mutex);
        (success ? finished : failed) += 1;
        onOtherThread = std::this_thread::get_id() != mainThread;
        if (!success) {
            error = e;
            message = m;
        }
        changed.notify_all();
    }
    // Captured when the Recorder is built; each test builds its Recorders on the test thread, so
    // this is the thread that calls unarchivePath.
    const std::thread::id mainThread = std::this_thread::get_id();
};

// The result of one run. error is None unless the failure callback came, and lengths holds every
// progress report in order.
struct Outcome {
    UnarchiveError error = UnarchiveError::None;
    QString message;
    std::vector<qint64> lengths;
};

// Unpacks path and waits for the one delegate call; the unarchiver is gone (its worker joined) when this
// returns, so no later call can go unseen.
Outcome unarchive(const QString& path, const UnarchiveLimits& limits = {})
{
    // The Recorder is declared outside the inner block so that it outlives the unarchiver. The
    // block ends, and the unarchiver is destroyed, before any count is checked.
    Recorder recorder;
    {
        FileUnarchiver unarchiver;
        unarchiver.setDelegate(&recorder);
        unarchiver.setLimits(limits);
        unarchiver.unarchivePath(path);
        // The path is reported back at once after the start, whether or not the worker has begun.
        EXPECT_EQ(unarchiver.archivePath(), path);
        EXPECT_TRUE(recorder.waitForEnd()) << "no delegate call for " << str(path);
    }
    // Exactly one of the two callbacks, never both and never twice.
    EXPECT_EQ(recorder.finished + recorder.failed, 1) << str(path);
    EXPECT_TRUE(recorder.onOtherThread);
    if (recorder.failed) {
        EXPECT_NE(recorder.error, UnarchiveError::None);
        // An unknown kind may fail without a message; every other failure must give the user a
        // sentence.
        if (recorder.error != UnarchiveError::UnknownKind) {
            EXPECT_FALSE(recorder.message.isEmpty()) << "a failure without a sentence for the user";
        }
    }
    // Flattens the recorder into an Outcome, so that a success always reads as None whatever the
    // recorder held.
    return {recorder.failed ? recorder.error : UnarchiveError::None, recorder.message, recorder.lengths};
}

// Archives written with libarchive's writer. A link's target is in data. A name that is no UTF-8 is written
// as its bytes stand.
enum class Form { Zip, Tar, TarGzip, TarBzip2 };

// One entry for writeArchive. type is a libarchive file type; hardLink writes a regular-file
// header that points at data as its link target; perm is ignored for folders.
struct Entry {
    QByteArray name;
    QByteArray data;
    mode_t type = AE_IFREG;
    bool hardLink = false;
    mode_t perm = 0644;   // folders are always 0755
};

// libarchive's writers turn names into the thread's character set: UTF-8 while one is written, whatever
// locale the tests run under.
bool writeArchive(const QString& path, Form form, const QList<Entry>& entries)
{
    // Held for the whole function, so the header writes and archive_write_close all run with UTF-8
    // as the thread's character set.
    const Utf8CharacterType names;
    archive* a = archive_write_new();
    // ZIP uses libarchive's ZIP writer, and all three tar forms use restricted pax; only the
    // filter added below differs.
    bool ok = (form == Form::Zip ? archive_write_set_format_zip(a) : archive_write_set_format_pax_restricted(a)) == ARCHIVE_OK;
    if (form == Form::TarGzip)
        ok = ok && archive_write_add_filter_gzip(a) == ARCHIVE_OK;
    if (form == Form::TarBzip2)
        ok = ok && archive_write_add_filter_bzip2(a) == ARCHIVE_OK;
    // encodeName turns the path into the local 8-bit bytes that libarchive's filename open
    // expects.
    ok = ok && archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const Entry& e : entries) {
        // After the first failure the remaining entries are skipped, but the archive is still
        // closed and freed below.
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        // Valid UTF-8 names go through the UTF-8 setter. Other bytes are copied raw, which is how
        // the Latin-1 tar name in the naming test gets written.
        if (e.name.isValidUtf8())
            archive_entry_set_pathname_utf8(entry, e.name.constData());
        else
            archive_entry_copy_pathname(entry, e.name.constData());
        // A hard link is written as a regular file carrying a hardlink target and no data,
        // whatever type the Entry gives.
        archive_entry_set_filetype(entry, e.hardLink ? AE_IFREG : e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : e.perm);
        // Only a plain regular file carries bytes; links, folders, devices and fifos carry none.
        const bool hasData = e.type == AE_IFREG && !e.hardLink;
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink_utf8(entry, e.data.constData());
        if (e.hardLink)
            archive_entry_set_hardlink_utf8(entry, e.data.constData());
        // A character device needs a device number in its header; a fixed one serves.
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 3));
        // Entries without data declare size 0, so the header never promises bytes that are not
        // written.
        archive_entry_set_size(entry, hasData ? e.data.size() : 0);
        // libarchive's codes run from OK down through WARN to FAILED and FATAL, so this accepts OK
        // and WARN and rejects the rest.
        ok = archive_write_header(a, entry) >= ARCHIVE_WARN;
        // archive_write_data may take fewer bytes than offered, so the loop advances by what it
        // reports. A result of zero or less ends the loop and marks the write failed.
        for (qsizetype done = 0; ok && hasData && done < e.data.size();) {
            const la_ssize_t n = archive_write_data(a, e.data.constData() + done, size_t(e.data.size() - done));
            ok = n > 0;
            done += n;
        }
        archive_entry_free(entry);
    }
    if (!ok)
        ADD_FAILURE() << "writing " << str(path) << ": " << (archive_error_string(a) ? archive_error_string(a) : "?");
    // The close comes first in the expression, so it runs even after a failure, and a failing
    // close also makes the result false.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A ZIP archive written byte by byte, every file stored, each name exactly as given and marked as UTF-8
// (bit 11 of the flags) or not, as Windows leaves names in its DOS character set.
struct ZipFile {
    QByteArray name;
    QByteArray data;
    bool utf8Flag = false;
};

// Each file gets a local header, its name and its data. A central-directory header is built at the
// same time and appended after all the data, followed by the end record that locates the
// directory.
QByteArray storedZip(const QList<ZipFile>& files)
{
    using test::rar4::put16;
    using test::rar4::put32;
    QByteArray zip, directory;
    for (const ZipFile& f : files) {
        // What the local header and the directory's header share, from "version needed" to the extra length.
        QByteArray common;
        put16(common, 20);                     // version needed: 2.0
        put16(common, f.utf8Flag ? 0x0800 : 0);
        put16(common, 0);                      // stored
        put32(common, (44u << 25) | (1u << 21) | (1u << 16)); // 2024-01-01 in DOS time and date
        // Stored data needs the CRC of its bytes. Both size fields are equal because nothing is
        // compressed.
        put32(common, test::rar4::crc32(f.data));
        put32(common, quint32(f.data.size()));
        put32(common, quint32(f.data.size()));
        put16(common, quint32(f.name.size()));
        put16(common, 0);                      // no extra field
        QByteArray central;
        // The central-directory header signature from the ZIP format.
        put32(central, 0x02014b50);
        put16(central, 20);                    // made on MS-DOS, version 2.0
        central += common;
        put16(central, 0);                     // no comment
        put16(central, 0);                     // disk 0
        put16(central, 0);                     // internal attributes
        put32(central, 0x20);                  // the archive attribute: a plain file
        // This is read before this file's local header is appended below, so it is the header's
        // start. The first file sits at 0, and a second file follows at 30 + name length + data
        // length.
        put32(central, quint32(zip.size()));   // where its local header starts
        directory += central + f.name;
        QByteArray local;
        put32(local, 0x04034b50);
        // The local header signature, then the shared fields, the name and the raw data.
        zip += local + common + f.name + f.data;
    }
    QByteArray end;
    put32(end, 0x06054b50);
    put32(end, 0);                             // disk 0, the directory on disk 0
    // The entries on this disk and the total are the same count, since the archive is one disk.
    put16(end, quint32(files.size()));
    put16(end, quint32(files.size()));
    put32(end, quint32(directory.size()));
    // The directory starts right after the last file's data, which is where zip ends.
    put32(end, quint32(zip.size()));
    put16(end, 0);                             // no comment
    return zip + directory + end;
}

// Random bytes barely compress, so archives holding them stay large in every form; the progress
// test needs over 100 KiB.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Everything below a folder, links not followed: file contents, "<folder>" or "<link to ...>".
using Tree = QMap<QString, QByteArray>;

// Keys are paths relative to root, so trees from different temporary folders compare equal.
Tree treeOf(const QString& root)
{
    Tree tree;
    // Hidden and system entries are listed as well. Without FollowSymlinks the iterator does not
    // descend through a link into a folder it points at.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString rel = QDir(root).relativeFilePath(info.filePath());
        // The link test must come first: QFileInfo's isDir and isFile follow links, so a link to
        // the outside folder would otherwise show as a folder.
        if (info.isSymLink())
            tree[rel] = "<link to " + QFile::encodeName(info.symLinkTarget()) + ">";
        else if (info.isDir())
            tree[rel] = "<folder>";
        else if (info.isFile())
            tree[rel] = fileBytes(info.filePath());
        else
            tree[rel] = "<other kind>";
    }
    return tree;
}

// A test's places: the download folder that holds the archive, and beside it what lies outside.
struct Places {
    // The temporary folder and everything in it are removed when Places is destroyed.
    QTemporaryDir base;
    QString downloads() const { return base.filePath("downloads"); }
    QString outside() const { return base.filePath("outside"); }
    QString archive(const QString& name) const { return base.filePath("downloads/" + name); }

    // Each test gets a fresh pair of folders. outside/victim.txt holding "original" is the file
    // that hostile archives try to reach.
    Places()
    {
        QDir().mkpath(downloads());
        QDir().mkpath(outside());
        writeFileBytes(base.filePath("outside/victim.txt"), "original");
    }
};

Tree outsideTree(const Places& places)
{
    Tree tree = treeOf(places.base.path());
    for (auto it = tree.begin(); it != tree.end();)
        it = it.key().startsWith("downloads") ? tree.erase(it) : std::next(it);
    return tree;
}

} // namespace

// How a tree shows in a failed comparison: each path with the start of its contents.
void PrintTo(const QMap<QString, QByteArray>& tree, std::ostream* os)
{
    // Only the first 24 bytes of each value are printed, which keeps a failed comparison with a
    // megabyte file readable.
    for (auto it = tree.begin(); it != tree.end(); ++it)
        *os << "\n  " << it.key().toStdString() << ": " << it.value().left(24).toStdString();
}

// Each row checks the kind chosen by the name, then writes the given form under that name. A
// reader meeting a form it does not read must answer Damaged, not try another reader.
TEST(FileUnarchiver, SuffixChoosesTheReader)
{
    // One subtitle file in each of these forms; the name decides which reader alone may read it.
    enum Content { Rar4, Zip, PlainTar, TarGz, TarBz2, Nothing };
    struct Case {
        const char* name;
        FileUnarchiver::Kind kind;
        Content content;
        UnarchiveError error;
    } cases[] = {
        {"Subs.RAR", FileUnarchiver::Kind::Rar, Rar4, UnarchiveError::None},
        {"subs.rar", FileUnarchiver::Kind::Rar, Zip, UnarchiveError::Damaged}, // a ZIP is no RAR
        {"Subs.Zip", FileUnarchiver::Kind::Zip, Zip, UnarchiveError::None},
        {"subs.zip", FileUnarchiver::Kind::Zip, Rar4, UnarchiveError::Damaged},
        {"subs.tar", FileUnarchiver::Kind::Tar, PlainTar, UnarchiveError::None},
        {"subs.tar", FileUnarchiver::Kind::Tar, TarGz, UnarchiveError::Damaged},
        {"subs.tar.gz", FileUnarchiver::Kind::TarGzip, TarGz, UnarchiveError::None},
        {"subs.TGZ", FileUnarchiver::Kind::TarGzip, TarGz, UnarchiveError::None},
        {"plain.tgz", FileUnarchiver::Kind::TarGzip, PlainTar, UnarchiveError::Damaged},
        {"subs.tar.bz2", FileUnarchiver::Kind::TarBzip2, TarBz2, UnarchiveError::None},
        {"subs.tbz", FileUnarchiver::Kind::TarBzip2, TarBz2, UnarchiveError::None},
        {"gzipped.tbz", FileUnarchiver::Kind::TarBzip2, TarGz, UnarchiveError::Damaged},
        // No row: refused before the file is even looked at (there is none).
        {"subs.7z", FileUnarchiver::Kind::None, Nothing, UnarchiveError::UnknownKind},
        {"subs.tar.xz", FileUnarchiver::Kind::None, Nothing, UnarchiveError::UnknownKind},
        {"zip", FileUnarchiver::Kind::None, Nothing, UnarchiveError::UnknownKind},
        {"subs.zip.part", FileUnarchiver::Kind::None, Nothing, UnarchiveError::UnknownKind},
    };
    for (const Case& c : cases) {
        // The plain enum converts to int, so the trace shows the content's position in the list.
        SCOPED_TRACE(std::string(c.name) + " holding form " + std::to_string(c.content));
        EXPECT_EQ(FileUnarchiver::kindForFileName(c.name), c.kind);
        // The folder in front of the name ends in .zip, so only the file name's own suffix may
        // decide the kind.
        EXPECT_EQ(FileUnarchiver::kindForFileName(QStringLiteral("/some.zip/folder/") + c.name), c.kind);
        Places places;
        const QString path = places.archive(c.name);
        const QList<Entry> entries{{"movie.srt", kSrt}};
        switch (c.content) {
        case Rar4: ASSERT_TRUE(writeFileBytes(path, test::storedRar4({{"movie.srt", kSrt}}))); break;
        case Zip: ASSERT_TRUE(writeArchive(path, Form::Zip, entries)); break;
        case PlainTar: ASSERT_TRUE(writeArchive(path, Form::Tar, entries)); break;
        case TarGz: ASSERT_TRUE(writeArchive(path, Form::TarGzip, entries)); break;
        case TarBz2: ASSERT_TRUE(writeArchive(path, Form::TarBzip2, entries)); break;
        case Nothing: break;
        }
        // Read before the run so the last check can show that no row, whether it succeeded or
        // failed, alters the archive.
        const QByteArray archiveBytes = fileBytes(path);
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, c.error) << str(o.message);
        // On success the file appears beside the archive; on any failure it must not exist at all.
        if (c.error == UnarchiveError::None)
            EXPECT_EQ(fileBytes(places.archive("movie.srt")), kSrt);
        else
            EXPECT_FALSE(QFile::exists(places.archive("movie.srt")));
        EXPECT_EQ(fileBytes(path), archiveBytes) << "the archive stays as it was";
    }
}

TEST(FileUnarchiver, EachFormUnpacksFilesAndFolders)
{
    // A second payload with a non-ASCII letter, stored under a folder path with non-ASCII names.
    const QByteArray ass = "[Script Info]\nTitle: Ünterwegs\n";
    // Covers a file, an explicit folder, a path with "." parts, an empty folder and a script
    // stored with mode 0755.
    const QList<Entry> entries{
        {"movie.srt", kSrt},
        {"extra/", {}, AE_IFDIR},
        {"./extra/./Ünterordner/Spur ä.ass", ass}, // "." components drop out
        {"empty folder/", {}, AE_IFDIR},
        {"run.sh", "#!/bin/sh\n", AE_IFREG, false, 0755},
    };
    for (const Form form : {Form::Zip, Form::Tar, Form::TarGzip, Form::TarBzip2}) {
        SCOPED_TRACE("form " + std::to_string(int(form)));
        Places places;
        // The list follows the Form enum's order, Zip to TarBzip2, so int(form) picks the matching
        // suffix.
        const QString named = places.archive(QStringList{"subs.zip", "subs.tar", "subs.tar.gz", "subs.tar.bz2"}[int(form)]);
        ASSERT_TRUE(writeArchive(named, form, entries));
        Outcome o;
        {
            // Names are read as UTF-8 whatever the locale: under "C" they would not fit it.
            test::ScopedLocale c("C");
            o = unarchive(named);
        }
        EXPECT_EQ(o.error, UnarchiveError::None) << str(o.message);
        Tree tree = treeOf(places.downloads());
        // The archive is the only thing in the folder before the run, so dropping it leaves just
        // what was unpacked.
        tree.remove(QFileInfo(named).fileName());
        EXPECT_EQ(tree, (Tree{{"movie.srt", kSrt},
                              {"extra", "<folder>"},
                              {"extra/Ünterordner", "<folder>"},
                              {"extra/Ünterordner/Spur ä.ass", ass},
                              {"empty folder", "<folder>"},
                              {"run.sh", "#!/bin/sh\n"}}));
        // Even run.sh, stored as 0755, must come out without the owner's execute bit, and no file
        // may be writable by others.
        for (const char* name : {"movie.srt", "run.sh"}) {
            const auto perms = QFileInfo(places.archive(name)).permissions();
            EXPECT_FALSE(perms & QFile::ExeOwner) << name;
            EXPECT_FALSE(perms & QFile::WriteOther) << name;
        }
    }
}

TEST(FileUnarchiver, EmptyZipSucceedsWithNothingUnpacked)
{
    Places places;
    // A ZIP with no entries at all, only its end record.
    const QString path = places.archive("empty.zip");
    // Only the end-of-central-directory record: signature, then 18 bytes of zero counts and offsets.
    ASSERT_TRUE(writeFileBytes(path, QByteArray::fromHex("504b0506") + QByteArray(18, '\0')));
    const Outcome o = unarchive(path);
    EXPECT_EQ(o.error, UnarchiveError::None) << str(o.message);
    // Success, and the archive is the only thing left in the folder.
    EXPECT_EQ(treeOf(places.downloads()).keys(), QStringList{"empty.zip"});
}

TEST(FileUnarchiver, ProgressAddsUpToTheArchiveInSmallChunks)
{
    // 150 KiB of random data keeps every case above the 100 KiB asserted below, compressed or not.
    const QByteArray noise = randomBytes(150 * 1024);
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
    } cases[] = {
        {"big.zip", [&](const QString& p) { return writeArchive(p, Form::Zip, {{"a.srt", kSrt}, {"noise.bin", noise}}); }},
        {"big.tar", [&](const QString& p) { return writeArchive(p, Form::Tar, {{"noise.bin", noise}, {"a.srt", kSrt}}); }},
        {"big.tgz", [&](const QString& p) { return writeArchive(p, Form::TarGzip, {{"noise.bin", noise}}); }},
        {"big.rar", [&](const QString& p) { return writeFileBytes(p, test::storedRar4({{"noise.bin", noise}})); }},
        // Bytes after the end block, which no reader needs, count all the same.
        {"padded.rar",
         [&](const QString& p) { return writeFileBytes(p, test::storedRar4({{"noise.bin", noise.left(1000)}}) + QByteArray(120 * 1024, '\0')); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Places places;
        const QString path = places.archive(c.name);
        ASSERT_TRUE(c.write(path));
        // Progress is measured against the archive's size on disk, not against what gets unpacked.
        const qint64 size = QFileInfo(path).size();
        ASSERT_GT(size, 100 * 1024);
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, UnarchiveError::None) << str(o.message);
        qint64 sum = 0;
        // Every report must be between 1 and 32768 bytes, and all of them together must equal the
        // archive's byte count.
        for (const qint64 length : o.lengths) {
            EXPECT_GT(length, 0);
            EXPECT_LE(length, 32768);
            sum += length;
        }
        EXPECT_EQ(sum, size);
        // startsWith covers both payloads, the full noise and the 1000-byte prefix that padded.rar
        // holds.
        EXPECT_TRUE(noise.startsWith(fileBytes(places.archive("noise.bin"))));
    }
}

TEST(FileUnarchiver, HostileArchivesChangeNothingOutsideTheirFolder)
{
    // 4 MiB of zeros is four times the small limit, yet compresses to little in a ZIP.
    const QByteArray zeros(4 << 20, '\0');
    UnarchiveLimits small;
    small.maxTotalBytes = 1 << 20;
    small.maxEntries = 3;

    // Each case gives an archive, an optional setup that runs before it, and the expected error.
    // On success it also gives what is new in the download folder and an entry name that a logged
    // warning must quote.
    struct Case {
        const char* what;
        const char* name;
        Form form;
        std::function<QList<Entry>(const Places&)> entries;
        UnarchiveError error;
        Tree unpacked;                 // on success: what is new in the download folder
        const char* warnedAbout = "";  // an entry a warning names
        UnarchiveLimits limits = {};
        std::function<void(const Places&)> before = {};
    } cases[] = {
        {"escaping name", "a.zip", Form::Zip,
         [](const Places&) { return QList<Entry>{{"fine.srt", kSrt}, {"../escape.srt", "x"}}; },
         UnarchiveError::UnsafeEntry, {}},
        {"escaping name inside a path", "a.tar", Form::Tar,
         [](const Places&) { return QList<Entry>{{"sub/fine.srt", kSrt}, {"sub/../../outside/victim.txt", "x"}}; },
         UnarchiveError::UnsafeEntry, {}},
        {"absolute name", "a.tar", Form::Tar,
         [](const Places& p) { return QList<Entry>{{"fine.srt", kSrt}, {QFile::encodeName(p.outside()) + "/abs.srt", "x"}}; },
         UnarchiveError::UnsafeEntry, {}},
        {"control character", "a.tgz", Form::TarGzip,
         [](const Places&) { return QList<Entry>{{"fine.srt", kSrt}, {"bad\x1b[2Jname.srt", "x"}}; },
         UnarchiveError::UnsafeEntry, {}},
        {"symlink out, then a file through it", "a.tar", Form::Tar,
         [](const Places& p) {
             // The symlink entry is not made, and the warning names it. The next entry then
             // creates "link" as a real folder inside the download folder, so victim.txt outside
             // still reads "original".
             return QList<Entry>{{"link", QFile::encodeName(p.outside()), AE_IFLNK}, {"link/victim.txt", "pwned"}};
         },
         UnarchiveError::None, {{"link", "<folder>"}, {"link/victim.txt", "pwned"}}, "link"},
        {"zip symlink", "a.zip", Form::Zip,
         [](const Places&) { return QList<Entry>{{"up", "../outside/victim.txt", AE_IFLNK}, {"ok.srt", kSrt}}; },
         UnarchiveError::None, {{"ok.srt", kSrt}}, "up"},
        {"hard link to a file outside, then written", "a.tar", Form::Tar,
         [](const Places&) {
             // The hard link is not made, and the warning names it. The later entry of the same
             // name becomes a new file holding "pwned", while the outside victim is left as it
             // was.
             return QList<Entry>{{"hard.srt", "../outside/victim.txt", AE_IFREG, true}, {"hard.srt", "pwned"}};
         },
         UnarchiveError::None, {{"hard.srt", "pwned"}}, "hard.srt"},
        {"character device", "a.tar", Form::Tar,
         [](const Places&) { return QList<Entry>{{"null", {}, AE_IFCHR}, {"ok.srt", kSrt}}; },
         UnarchiveError::None, {{"ok.srt", kSrt}}, "null"},
        {"fifo", "a.tar.bz2", Form::TarBzip2,
         [](const Places&) { return QList<Entry>{{"pipe", {}, AE_IFIFO}, {"ok.srt", kSrt}}; },
         UnarchiveError::None, {{"ok.srt", kSrt}}, "pipe"},
        {"a link already in the folder", "a.zip", Form::Zip,
         [](const Places&) { return QList<Entry>{{"fine.srt", kSrt}, {"sub/victim.txt", "pwned"}}; },
         UnarchiveError::UnsafeEntry, {}, "", {},
         [](const Places& p) { QFile::link(p.outside(), p.downloads() + "/sub"); }},
        {"a file already in the folder survives a refusal", "a.zip", Form::Zip,
         [](const Places&) { return QList<Entry>{{"old.srt", "new"}, {"../escape.srt", "x"}}; },
         UnarchiveError::UnsafeEntry, {}, "", {},
         [](const Places& p) { writeFileBytes(p.downloads() + "/old.srt", "old"); }},
        {"a file already in the folder is kept on success", "a.zip", Form::Zip,
         [](const Places&) { return QList<Entry>{{"old.srt", "new"}, {"ok.srt", kSrt}}; },
         UnarchiveError::None, {{"ok.srt", kSrt}}, "old.srt", {},
         [](const Places& p) { writeFileBytes(p.downloads() + "/old.srt", "old"); }},
        {"a link already in the folder at a file's name", "a.tar", Form::Tar,
         [](const Places&) { return QList<Entry>{{"victim.txt", "pwned"}, {"ok.srt", kSrt}}; },
         UnarchiveError::None, {{"ok.srt", kSrt}}, "victim.txt", {},
         [](const Places& p) { QFile::link(p.outside() + "/victim.txt", p.downloads() + "/victim.txt"); }},
        {"bomb", "a.zip", Form::Zip,
         [&](const Places&) { return QList<Entry>{{"fine.srt", kSrt}, {"zeros.bin", zeros}}; },
         UnarchiveError::TooLarge, {}, "", small},
        {"too many entries", "a.tar", Form::Tar,
         [](const Places&) {
             // Five entries against a limit of three.
             return QList<Entry>{{"1.srt", kSrt}, {"d/", {}, AE_IFDIR}, {"d/2.srt", kSrt}, {"3.srt", kSrt}, {"4.srt", kSrt}};
         },
         UnarchiveError::TooManyEntries, {}, "", small},
    };
    // After each case the outside folder must be unchanged. The download folder must equal its
    // state before the run, plus the unpacked entries on success, so a refusal leaves no part of
    // its extraction behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Places places;
        // Setup runs first, so whatever it plants (a link to the outside, or an old.srt holding
        // "old") is part of the before-snapshot.
        if (c.before)
            c.before(places);
        const QString path = places.archive(c.name);
        // Entries get the Places because some names embed the outside folder's real path.
        ASSERT_TRUE(writeArchive(path, c.form, c.entries(places)));
        const Tree outside = outsideTree(places);
        // The snapshot includes the archive and anything the setup planted; the run must keep
        // those as they were.
        Tree expected = treeOf(places.downloads());

        // The warnings checked at the end are read from this log.
        test::MessageLog log;
        const Outcome o = unarchive(path, c.limits);
        EXPECT_EQ(o.error, c.error) << str(o.message);
        // A size refusal's sentence must call the archive a bomb.
        if (c.error == UnarchiveError::TooLarge) {
            EXPECT_TRUE(o.message.contains("bomb")) << str(o.message);
        }
        EXPECT_EQ(outsideTree(places), outside);
        if (c.error == UnarchiveError::None)
            expected.insert(c.unpacked);
        EXPECT_EQ(treeOf(places.downloads()), expected);
        if (*c.warnedAbout) {
            // The warning must quote the entry's name between curly quotes.
            EXPECT_FALSE(log.lines().filter(QStringLiteral("“%1”").arg(c.warnedAbout)).isEmpty())
                << str(log.lines().join('\n'));
        }
    }
}

TEST(FileUnarchiver, EntryNamedLikeTheArchiveLeavesItIntact)
{
    // Whether written plainly or with a "./" prefix, this name resolves to the archive being read.
    for (const QByteArray name : {"subs.zip", "./subs.zip"}) {
        Places places;
        const QString path = places.archive("subs.zip");
        ASSERT_TRUE(writeArchive(path, Form::Zip, {{name, "not the archive"}, {"a.srt", kSrt}}));
        const QByteArray archiveBytes = fileBytes(path);
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, UnarchiveError::None) << str(o.message);
        // The archive is not overwritten by the same-named entry, while the run still succeeds and
        // unpacks the other file.
        EXPECT_EQ(fileBytes(path), archiveBytes);
        EXPECT_EQ(fileBytes(places.archive("a.srt")), kSrt);
    }
}

TEST(FileUnarchiver, NamesComeOutAsUtf8ThatQtListsAndRemoves)
{
    // Windows leaves ZIP names in the DOS character set (CP437: 0x8E is "Ä") unless it marks them as UTF-8.
    // A tar from an old Latin-1 system holds names in no character set it tells, and so may a ZIP writer
    // that marks Latin-1 names as UTF-8: their stray bytes become replacement characters alike.
    struct Case {
        const char* name;
        std::function<bool(const QString&)> write;
        Tree unpacked;
    } cases[] = {
        {"subs.zip",
         [](const QString& p) {
             // Four ZIP names: DOS bytes without the flag, UTF-8 with the flag, and Latin-1 bytes
             // with the flag both as a file and inside a folder name. Folders named only as part
             // of a path are created as well.
             return writeFileBytes(p, storedZip({{"\x8E/\x8Erger.srt", kSrt},
                                                 {"\xC3\x9C" "bung.srt", "marked", true},
                                                 {"Fran\xE7" "ais.srt", "marked, Latin-1", true},
                                                 {"Sous-titres \xE9t\xE9/" "Fran\xE7" "ais.srt", kSrt, true}}));
         },
         {{"Ä", "<folder>"},
          {"Ä/Ärger.srt", kSrt},
          {"Übung.srt", "marked"},
          {"Fran\uFFFDais.srt", "marked, Latin-1"},
          {"Sous-titres \uFFFDt\uFFFD", "<folder>"},
          {"Sous-titres \uFFFDt\uFFFD/Fran\uFFFDais.srt", kSrt}}},
        {"subs.tar",
         [](const QString& p) { return writeArchive(p, Form::Tar, {{"\xC4/\xC4rger.srt", kSrt}, {"Übung.srt", "utf-8"}}); },
         {{"\uFFFD", "<folder>"}, {"\uFFFD/\uFFFDrger.srt", kSrt}, {"Übung.srt", "utf-8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Places places;
        const QString path = places.archive(c.name);
        ASSERT_TRUE(c.write(path));
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, UnarchiveError::None) << str(o.message);
        Tree tree = treeOf(places.downloads());
        tree.remove(c.name);
        EXPECT_EQ(tree, c.unpacked);
        // What Qt cannot list, it cannot remove either: the download folder would stay for good.
        EXPECT_TRUE(QDir(places.downloads()).removeRecursively());
        EXPECT_FALSE(QFileInfo::exists(places.downloads()));
    }
}

TEST(FileUnarchiver, NamesAreLimitedInDepthAndLengthAndTheirFoldersCount)
{
    const auto repeated = [](const QByteArray& part, int times) {
        QByteArray out;
        for (int i = 0; i < times; ++i)
            out += part;
        return out;
    };
    // Four components of 200 bytes, each with its slash, make 804 bytes, which the rows below pad
    // to exactly 1024 and 1025.
    const QByteArray fourLong = repeated(QByteArray(200, 'l') + '/', 4); // 804 bytes
    UnarchiveLimits three, four;
    three.maxEntries = 3;
    four.maxEntries = 4;
    struct Case {
        const char* what;
        QByteArray name;
        UnarchiveError error;
        UnarchiveLimits limits = {};
    } cases[] = {
        {"16 components", repeated("a/", 15) + "x.srt", UnarchiveError::None},
        {"17 components", repeated("a/", 16) + "x.srt", UnarchiveError::UnsafeEntry},
        {"2500 folders deep", repeated("a/", 2500) + "x.srt", UnarchiveError::UnsafeEntry},
        {"1024 bytes", fourLong + QByteArray(1024 - 804, 'n'), UnarchiveError::None},
        {"1025 bytes", fourLong + QByteArray(1025 - 804, 'n'), UnarchiveError::UnsafeEntry},
        // One entry that makes three folders.
        {"four entries allowed", "a/b/c/x.srt", UnarchiveError::None, four},
        {"three entries allowed", "a/b/c/x.srt", UnarchiveError::TooManyEntries, three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Places places;
        const QString path = places.archive("subs.tar");
        ASSERT_TRUE(writeArchive(path, Form::Tar, {{c.name, kSrt}}));
        const Outcome o = unarchive(path, c.limits);
        EXPECT_EQ(o.error, c.error) << str(o.message);
        // The name was written as UTF-8, so it is decoded the same way to find the file.
        if (c.error == UnarchiveError::None)
            EXPECT_EQ(fileBytes(places.downloads() + '/' + QString::fromUtf8(c.name)), kSrt);
        else
            EXPECT_EQ(treeOf(places.downloads()).keys(), QStringList{"subs.tar"});
    }
}

TEST(FileUnarchiver, SkippedEntriesCountTowardTheSizeLimit)
{
    // An entry named "." writes nothing, but its data is unpacked all the same on the way to the next
    // entry: a few hundred bytes of bzip2 hold a gigabyte of zeros.
    UnarchiveLimits mebibyte;
    // One mebibyte: 64 MiB in one skipped entry is far over it, and 600 KiB in each of two entries
    // gives 1200 KiB, over it together though each alone fits.
    mebibyte.maxTotalBytes = 1 << 20;
    const QByteArray zeros(600 << 10, '\0');
    struct Case {
        const char* what;
        QList<Entry> entries;
    } cases[] = {
        {"one skipped entry larger than the limit", {{".", QByteArray(64 << 20, '\0')}, {"a.srt", kSrt}}},
        {"a skipped entry and a file that together are", {{".", zeros}, {"a.srt", zeros}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Places places;
        const QString path = places.archive("subs.tar.bz2");
        ASSERT_TRUE(writeArchive(path, Form::TarBzip2, c.entries));
        const Outcome o = unarchive(path, mebibyte);
        EXPECT_EQ(o.error, UnarchiveError::TooLarge) << str(o.message);
        // A refused run leaves only the archive, even though "." itself writes nothing.
        EXPECT_EQ(treeOf(places.downloads()).keys(), QStringList{"subs.tar.bz2"});
    }
}

TEST(FileUnarchiver, RefusalsShowEntryNamesSafely)
{
    // The name of a refused entry is in the sentence the user reads: it must not turn that sentence
    // around or break it, and a long one is cut short.
    const struct {
        QByteArray name;
        QString shown;
    } cases[] = {
        {"../\xE2\x80\xAEtrs.exe", QStringLiteral("../[U+202E]trs.exe")},     // right-to-left override
        {"../a\xE2\x80\xA8" "b.srt", QStringLiteral("../a[U+2028]b.srt")},    // line separator
        {"../" + QByteArray(200, 'n'), QStringLiteral("../") + QString(117, u'n') + QStringLiteral("…")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Places places;
        const QString path = places.archive("subs.zip");
        ASSERT_TRUE(writeArchive(path, Form::Zip, {{c.name, kSrt}}));
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, UnarchiveError::UnsafeEntry) << str(o.message);
        // Invisible and layout characters appear as [U+XXXX] inside the curly quotes instead of
        // acting on the sentence.
        EXPECT_TRUE(o.message.contains(QStringLiteral("“%1”").arg(c.shown))) << str(o.message);
    }
}

TEST(FileUnarchiver, DamagedOrUnreadableArchivesFailAndLeaveNothing)
{
    // Two small files and 200 KiB of random data, so a cut at 60% falls inside the data for every
    // form.
    const QList<Entry> entries{{"a.srt", kSrt}, {"b.srt", kSrt}, {"noise.bin", randomBytes(200 * 1024)}};
    const auto truncated = [&](Form form) {
        // form is copied into each maker; entries is held by reference and outlives every call in
        // the loop.
        return [&, form](const QString& p) {
            if (!writeArchive(p, form, entries))
                return false;
            // Integer arithmetic: a 1000-byte archive is cut to 600 bytes.
            return QFile(p).resize(QFileInfo(p).size() * 6 / 10);
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        UnarchiveError error;
    } cases[] = {
        {"truncated.zip", truncated(Form::Zip), UnarchiveError::Damaged},
        {"truncated.tar.gz", truncated(Form::TarGzip), UnarchiveError::Damaged},
        {"truncated.tar", truncated(Form::Tar), UnarchiveError::Damaged},
        {"text.zip", [](const QString& p) { return writeFileBytes(p, kSrt); }, UnarchiveError::Damaged},
        {"zero.tar.bz2", [](const QString& p) { return writeFileBytes(p, {}); }, UnarchiveError::Damaged},
        {"missing.zip", [](const QString&) { return true; }, UnarchiveError::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Places places;
        const QString path = places.archive(c.name);
        ASSERT_TRUE(c.make(path));
        const Tree before = treeOf(places.downloads());
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, c.error) << str(o.message);
        // Every such failure names the archive in its sentence.
        EXPECT_TRUE(o.message.contains(c.name)) << str(o.message);
        EXPECT_EQ(treeOf(places.downloads()), before);
    }
    // Each kind prepares a path that exists but cannot be read; all must fail as Unreadable.
    for (const auto& kind : test::unreadableFileKinds()) {
        SCOPED_TRACE(kind.name);
        Places places;
        const QString path = places.archive("subs.zip");
        ASSERT_TRUE(kind.make(path));
        const Outcome o = unarchive(path);
        EXPECT_EQ(o.error, UnarchiveError::Unreadable) << str(o.message);
    }
}

TEST(FileUnarchiver, WriteErrorsFailAndRemoveWhatWasWritten)
{
    Places places;
    const QString path = places.archive("subs.zip");
    // a.srt is written first, then a 3 MiB file that cannot fit under the 1 MiB limit set below.
    ASSERT_TRUE(writeArchive(path, Form::Zip, {{"a.srt", kSrt}, {"dir/big.bin", QByteArray(3 << 20, '\0')}}));
    const Tree before = treeOf(places.downloads());
    Outcome o;
    {
        // The limit is in force only for this block, so later writes in the test are not cut
        // short.
        test::FileSizeLimit limit(1 << 20);
        o = unarchive(path);
    }
    EXPECT_EQ(o.error, UnarchiveError::WriteFailed) << str(o.message);
    EXPECT_TRUE(o.message.contains("big.bin")) << str(o.message);
    // a.srt and the dir folder written before the failure are removed again.
    EXPECT_EQ(treeOf(places.downloads()), before);

    // A 512 KiB filesystem cannot hold the 3 MiB file, so that write fails on space instead of on
    // a limit.
    test::SmallDisk disk(512 << 10);
    if (!disk.mounted())
        return; // a full disk needs the right to mount a tmpfs; the file size limit stood in above
    const QString onDisk = disk.path() + "/subs.zip";
    ASSERT_TRUE(QFile::copy(path, onDisk));
    o = unarchive(onDisk);
    EXPECT_EQ(o.error, UnarchiveError::WriteFailed) << str(o.message);
    EXPECT_TRUE(o.message.contains("disk is full")) << str(o.message);
    // Only the copied archive is left on the small disk.
    EXPECT_EQ(treeOf(disk.path()).keys(), QStringList{"subs.zip"});
}

// Two unarchivers run at the same time on archives in different folders; each must unpack only
// beside its own archive.
TEST(FileUnarchiver, TwoRunAtOnce)
{
    Places places;
    QDir().mkpath(places.archive("one"));
    QDir().mkpath(places.archive("two"));
    const QByteArray noise = randomBytes(300 * 1024);
    const QString one = places.archive("one/subs.zip");
    const QString two = places.archive("two/subs.tgz");
    ASSERT_TRUE(writeArchive(one, Form::Zip, {{"movie.srt", kSrt}, {"noise.bin", noise}}));
    ASSERT_TRUE(writeArchive(two, Form::TarGzip, {{"noise.bin", noise}, {"movie.srt", kSrt}}));
    Recorder first, second;
    {
        FileUnarchiver a, b;
        a.setDelegate(&first);
        b.setDelegate(&second);
        a.unarchivePath(one);
        b.unarchivePath(two);
        // Both ends are awaited before either unarchiver is destroyed at the end of the block.
        EXPECT_TRUE(first.waitForEnd());
        EXPECT_TRUE(second.waitForEnd());
    }
    EXPECT_EQ(first.finished, 1) << str(first.message);
    EXPECT_EQ(second.finished, 1) << str(second.message);
    for (const char* folder : {"one", "two"}) {
        EXPECT_EQ(fileBytes(places.archive(folder + QStringLiteral("/movie.srt"))), kSrt);
        EXPECT_EQ(fileBytes(places.archive(folder + QStringLiteral("/noise.bin"))), noise);
    }
}

// The first loop deletes the unarchiver right after its single report, covering both a success and
// a failure.
TEST(FileUnarchiver, DeletingFromAnotherThreadEndsEveryCallFirst)
{
    // Deleted right after its report: the report was the last call.
    for (const char* name : {"good.zip", "bad.zip"}) {
        SCOPED_TRACE(name);
        Places places;
        const QString path = places.archive(name);
        if (QByteArray(name) == "good.zip")
            ASSERT_TRUE(writeArchive(path, Form::Zip, {{"movie.srt", kSrt}}));
        else
            ASSERT_TRUE(writeFileBytes(path, "not a zip"));
        Recorder recorder;
        auto* unarchiver = new FileUnarchiver;
        unarchiver->setDelegate(&recorder);
        unarchiver->unarchivePath(path);
        ASSERT_TRUE(recorder.waitForEnd());
        // Deleted from the test thread. Only after the delete returns is a later call counted as
        // late.
        delete unarchiver;
        recorder.unarchiverGone = true;
        EXPECT_EQ(recorder.ends(), 1);
        EXPECT_EQ(recorder.lateCalls, 0);
    }

    // Deleted while the worker is inside its first progress call and megabytes are still to come: that
    // call completes, nothing more is heard, and what was unpacked is removed again.
    Places places;
    const QString path = places.archive("big.zip");
    ASSERT_TRUE(writeArchive(path, Form::Zip, {{"movie.srt", kSrt}, {"noise.bin", randomBytes(4 << 20)}}));
    Recorder recorder;
    std::mutex mutex;
    std::condition_variable changed;
    bool inCall = false, deleting = false;
    // Blocks the worker inside its first progress report until the test thread is deleting.
    // std::exchange lets any later report return at once.
    recorder.onProgress = [&] {
        std::unique_lock lock(mutex);
        if (std::exchange(inCall, true))
            return;
        changed.notify_all();
        // The worker stays here, holding the hook's mutex only between waits, until deleting is
        // set or the minute passes.
        changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return deleting; });
    };
    auto* unarchiver = new FileUnarchiver;
    unarchiver->setDelegate(&recorder);
    unarchiver->unarchivePath(path);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return inCall; }));
        // The worker is released just before the delete starts, so the destructor meets an
        // extraction with megabytes still left.
        deleting = true;
        changed.notify_all();
    }
    delete unarchiver;
    recorder.unarchiverGone = true;
    // No finish and no failure may be reported once deletion has begun, and the partly unpacked
    // files must be removed, leaving only the archive.
    EXPECT_EQ(recorder.ends(), 0);
    EXPECT_EQ(recorder.lateCalls, 0);
    EXPECT_EQ(treeOf(places.downloads()).keys(), QStringList{"big.zip"});
}

TEST(FileUnarchiver, SettingsMadeAfterTheStartAreNotSeen)
{
    Places places;
    const QString path = places.archive("subs.zip");
    ASSERT_TRUE(writeArchive(path, Form::Zip, {{"movie.srt", kSrt}}));
    UnarchiveLimits nothing;
    // Zero entries and zero bytes: if the running worker saw these limits, the run would fail.
    nothing.maxEntries = 0;
    nothing.maxTotalBytes = 0;
    Recorder first, second;
    {
        FileUnarchiver unarchiver;
        unarchiver.setDelegate(&first);
        unarchiver.unarchivePath(path);
        // Both changes come after the start, so the run must keep the first delegate and the
        // limits it began with.
        unarchiver.setDelegate(&second);
        unarchiver.setLimits(nothing);
        // Whichever of the two hears: a wrong one must fail the test, not time out.
        for (int waited = 0; waited < kWaitMs && first.ends() + second.ends() == 0; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(first.finished, 1) << str(first.message);
    // The second delegate hears nothing: no end and no progress.
    EXPECT_EQ(second.ends(), 0);
    EXPECT_TRUE(second.lengths.empty());
    EXPECT_EQ(fileBytes(places.archive("movie.srt")), kSrt);
}

TEST(FileUnarchiver, StartsOnceAndCleansUp)
{
    Places places;
    const QString path = places.archive("subs.zip");
    ASSERT_TRUE(writeArchive(path, Form::Zip, {{"movie.srt", kSrt}}));
    Recorder recorder;
    {
        FileUnarchiver unarchiver;
        unarchiver.setDelegate(&recorder);
        unarchiver.unarchivePath(path);
        test::MessageLog log;
        // A second start while the first run is going is ignored and logged once.
        unarchiver.unarchivePath(places.archive("other.zip"));
        EXPECT_EQ(log.lines().size(), 1);
        ASSERT_TRUE(recorder.waitForEnd());
        // The path still names the first archive.
        EXPECT_EQ(unarchiver.archivePath(), path);
        // cleanUp deletes the archive file itself but keeps what was unpacked from it.
        unarchiver.cleanUp();
    }
    EXPECT_EQ(recorder.finished, 1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(fileBytes(places.archive("movie.srt")), kSrt);
}
