#include "services/unarchive/FileUnarchiver.h"

#include "platform/core/Files.h"
#include "platform/core/Localizable.h"
#include "platform/core/Utf8CharacterType.h"
#include "platform/core/ShownText.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtDebug>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavlora {

namespace {

// The most the archive is read by at a time, and so the most one progress report counts.
constexpr qint64 kChunkBytes = 32768;
// What one read of unpacked data asks libarchive for.
constexpr size_t kDataBlockBytes = 64 * 1024;
// Entry names in messages are cut here: a hostile archive picks them.
constexpr qsizetype kShownNameLength = 120;
// Names deeper or longer than these are refused: no subtitle needs them, and every folder on the way is
// made and opened one at a time.
constexpr size_t kMaxNameComponents = 16;
constexpr qsizetype kMaxNameBytes = 1024;

struct Outcome {
    UnarchiveError error = UnarchiveError::None;
    QString message;
    bool cancelled = false;
};

// A file descriptor that closes with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes now and answers whether the close reported an error (a delayed write error shows here).
    bool close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

// A name as it may appear in a message: written out as shownText() writes it, and a long name cut short
// (never inside a character).
QString shownName(const QString& name)
{
    QString shown = shownText(name);
    if (shown.size() > kShownNameLength) {
        const qsizetype cut = shown.at(kShownNameLength - 1).isHighSurrogate() ? kShownNameLength - 1 : kShownNameLength;
        shown = shown.left(cut) + QStringLiteral("…");
    }
    return shown;
}

QString errnoText(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return Localizable::tr("the disk is full");
    if (error == EFBIG)
        return Localizable::tr("the file is larger than the system allows");
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindName(FileUnarchiver::Kind kind)
{
    switch (kind) {
    case FileUnarchiver::Kind::Rar: return QStringLiteral("RAR");
    case FileUnarchiver::Kind::Zip: return QStringLiteral("ZIP");
    case FileUnarchiver::Kind::Tar: return QStringLiteral("tar");
    case FileUnarchiver::Kind::TarGzip: return QStringLiteral("tar.gz");
    case FileUnarchiver::Kind::TarBzip2: return QStringLiteral("tar.bz2");
    case FileUnarchiver::Kind::None: break;
    }
    return {};
}

// Enables exactly the readers of one kind, so a file is read only as what its name says it is.
bool enableKind(archive* a, FileUnarchiver::Kind kind)
{
    switch (kind) {
    case FileUnarchiver::Kind::Rar:
        return archive_read_support_format_rar(a) == ARCHIVE_OK && archive_read_support_format_rar5(a) == ARCHIVE_OK;
    case FileUnarchiver::Kind::Zip:
        return archive_read_support_format_zip(a) == ARCHIVE_OK;
    case FileUnarchiver::Kind::Tar:
        return archive_read_support_format_tar(a) == ARCHIVE_OK;
    case FileUnarchiver::Kind::TarGzip:
        // Appended rather than offered for bidding: otherwise an uncompressed tar would pass too.
        return archive_read_support_format_tar(a) == ARCHIVE_OK && archive_read_append_filter(a, ARCHIVE_FILTER_GZIP) == ARCHIVE_OK;
    case FileUnarchiver::Kind::TarBzip2:
        return archive_read_support_format_tar(a) == ARCHIVE_OK && archive_read_append_filter(a, ARCHIVE_FILTER_BZIP2) == ARCHIVE_OK;
    case FileUnarchiver::Kind::None: break;
    }
    return false;
}

// The archive as libarchive reads it: in chunks through our own buffer, never whole. Progress is the
// growth of the highest offset read, in reports of at most one chunk; formats that seek (ZIP reads its
// directory at the end first) are covered by that as well.
struct Source {
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
    qint64 reported = 0;
    int readErrno = 0;
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(qint64)> progress;
    char buffer[kChunkBytes];

    void reached(qint64 offset)
    {
        while (reported < offset) {
            const qint64 step = std::min(kChunkBytes, offset - reported);
            reported += step;
            if (progress)
                progress(step);
        }
    }

    ssize_t readAt(qint64 offset)
    {
        ssize_t n;
        do
            n = ::pread(fd, buffer, sizeof buffer, offset);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            readErrno = errno;
        return n;
    }

    // Reads what the format left unread after its last entry, so the reports add up to the whole file.
    bool drain()
    {
        for (;;) {
            if (cancelled->load())
                return false;
            const ssize_t n = readAt(reported);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            reached(reported + n);
        }
    }
};

la_ssize_t readSource(archive* a, void* data, const void** block)
{
    auto* source = static_cast<Source*>(data);
    if (source->cancelled->load()) {
        archive_set_error(a, ECANCELED, "cancelled");
        return -1;
    }
    const ssize_t n = source->readAt(source->position);
    if (n < 0) {
        archive_set_error(a, source->readErrno, "%s", std::strerror(source->readErrno));
        return -1;
    }
    source->position += n;
    source->reached(source->position);
    *block = source->buffer;
    return n;
}

la_int64_t seekSource(archive*, void* data, la_int64_t offset, int whence)
{
    auto* source = static_cast<Source*>(data);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size;
    if (offset < -base)
        return ARCHIVE_FATAL;
    source->position = base + offset;
    return source->position;
}

using Components = std::vector<QByteArray>;

QByteArray joined(const Components& path, size_t count)
{
    QByteArray out;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += '/';
        out += path[i];
    }
    return out;
}

// A name as UTF-8. Qt lists and removes only files whose names are UTF-8, so bytes that are not (a name
// in a character set libarchive was not told of) become replacement characters: otherwise the file could
// be neither offered nor removed with its folder.
QByteArray asUtf8(const QByteArray& name)
{
    return name.isValidUtf8() ? name : QString::fromUtf8(name).toUtf8();
}

// The name bytes of the ZIP local header that ends (name and extra field included) at `end` in the file;
// null when no header ends there. libarchive keeps no name it could not convert, and a name marked as
// UTF-8 that is not is one: it would come out as no name at all, while the same bytes in a tar name come
// through. Reading stands right after that header once libarchive has read it. Nearby first: a name and
// an extra field are usually short, and at most 64 KiB each.
QByteArray zipNameOfHeaderEndingAt(int fd, qint64 end)
{
    constexpr qint64 kFixedBytes = 30; // signature to extra-field length
    if (end < kFixedBytes)
        return {};
    for (const qint64 window : {qint64(4096), kFixedBytes + 2 * 0xFFFF}) {
        const qint64 start = std::max<qint64>(0, end - window);
        QByteArray bytes(end - start, Qt::Uninitialized);
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + done, size_t(bytes.size() - done), start + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            done += n;
        }
        const auto le16 = [&bytes](qint64 at) { return qint64(uchar(bytes[at])) | qint64(uchar(bytes[at + 1])) << 8; };
        for (qint64 at = bytes.size() - kFixedBytes; at >= 0; --at) {
            if (std::memcmp(bytes.constData() + at, "PK\3\4", 4) != 0)
                continue;
            const qint64 nameBytes = le16(at + 26);
            if (at + kFixedBytes + nameBytes + le16(at + 28) == bytes.size())
                return bytes.mid(at + kFixedBytes, nameBytes);
        }
        if (start == 0)
            break;
    }
    return {};
}

enum class NameVerdict { Usable, Empty, Absolute, Parent, Control, TooDeep, TooLong };

// Splits an entry's UTF-8 name into the components to write: "." and empty components drop out, while an
// absolute name, a "..", a control character, and a name too deep or too long refuse it.
NameVerdict splitName(const QByteArray& name, Components* out)
{
    const QString text = QString::fromUtf8(name);
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return NameVerdict::Control;
    if (name.startsWith('/'))
        return NameVerdict::Absolute;
    if (name.size() > kMaxNameBytes)
        return NameVerdict::TooLong;
    out->clear();
    for (const QByteArray& part : name.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return NameVerdict::Parent;
        out->push_back(part);
    }
    if (out->size() > kMaxNameComponents)
        return NameVerdict::TooDeep;
    return out->empty() ? NameVerdict::Empty : NameVerdict::Usable;
}

// One run over one archive: reads it, writes its files and folders below the archive's folder through
// descriptors opened from that folder without following links, and on failure removes what it made.
class Extraction {
public:
    Extraction(const QString& path, FileUnarchiver::Kind kind, const UnarchiveLimits& limits,
               const std::atomic<bool>& cancelled, std::function<void(qint64)> progress)
        : m_path(path), m_kind(kind), m_limits(limits), m_cancelled(cancelled),
          m_archiveName(shownName(QFileInfo(path).fileName())), m_data(kDataBlockBytes)
    {
        m_source = std::make_unique<Source>();
        m_source->cancelled = &cancelled;
        m_source->progress = std::move(progress);
    }

    ~Extraction()
    {
        if (m_archive)
            archive_read_free(m_archive);
    }

    Outcome run()
    {
        // libarchive gives a name it cannot turn into the thread's character set (any non-ASCII ZIP name
        // under "C") as no name at all.
        const Utf8CharacterType utf8Names;
        Outcome outcome = open();
        if (!ended(outcome))
            outcome = unpackEntries();
        if (!ended(outcome) && !m_source->drain())
            outcome = archiveFailure();
        if (ended(outcome))
            rollBack();
        return outcome;
    }

private:
    struct Created {
        Components path;
        bool folder = false;
    };

    // Whether an outcome stops the run: a failure or a cancel.
    static bool ended(const Outcome& outcome) { return outcome.error != UnarchiveError::None || outcome.cancelled; }
    static Outcome stopped() { return {UnarchiveError::None, {}, true}; }
    Outcome fail(UnarchiveError error, const QString& message) const { return {error, message, false}; }

    Outcome refuse(const QString& entry, const QString& why) const
    {
        return fail(UnarchiveError::UnsafeEntry,
                    Localizable::tr("The archive “%1” was refused: its entry “%2” %3.").arg(m_archiveName, shownName(entry), why));
    }

    Outcome writeFailure(const QByteArray& name, int error) const
    {
        return fail(UnarchiveError::WriteFailed, Localizable::tr("“%1” could not be written while unpacking “%2”: %3.")
                                                     .arg(shownName(QString::fromUtf8(name)), m_archiveName, errnoText(error)));
    }

    Outcome unreadable(const QString& why) const
    {
        return fail(UnarchiveError::Unreadable,
                    Localizable::tr("The archive “%1” could not be read: %2.").arg(m_archiveName, why));
    }

    // What a failed libarchive call means: a failed read of the file, a cancel, or a damaged archive.
    Outcome archiveFailure() const
    {
        if (m_cancelled.load())
            return stopped();
        if (m_source->readErrno)
            return unreadable(errnoText(m_source->readErrno));
        const char* said = m_archive ? archive_error_string(m_archive) : nullptr;
        const QString detail = said ? shownName(QString::fromUtf8(said)) : Localizable::tr("no further detail");
        return fail(UnarchiveError::Damaged, Localizable::tr("The archive “%1” is damaged or is not a %2 archive (%3).")
                                                 .arg(m_archiveName, kindName(m_kind), detail));
    }

    Outcome open()
    {
        const QFileInfo info(m_path);
        m_root = Fd(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!m_root.valid())
            return unreadable(errnoText(errno));
        struct stat st {};
        const Result<int> opened = files::openRegularFile(m_path, &st);
        if (!opened) {
            const Error& error = opened.error();
            if (error.code == files::NotARegularFile)
                return fail(UnarchiveError::Unreadable,
                            Localizable::tr("The archive “%1” could not be read: it is not a plain file.").arg(m_archiveName));
            return unreadable(shownText(files::reasonOf(error, m_path)));
        }
        m_file = Fd(*opened);
        // Its identity, so that no entry of the same name replaces it.
        m_archiveDevice = st.st_dev;
        m_archiveInode = st.st_ino;
        m_source->fd = m_file.get();
        m_source->size = st.st_size;

        m_archive = archive_read_new();
        if (!m_archive || !enableKind(m_archive, m_kind))
            return archiveFailure();
        archive_read_set_read_callback(m_archive, readSource);
        archive_read_set_seek_callback(m_archive, seekSource);
        archive_read_set_callback_data(m_archive, m_source.get());
        // Windows writes ZIP names in the DOS character set unless it marks them as UTF-8; libarchive would
        // take them for the locale's. Names marked as UTF-8 are read as UTF-8 all the same.
        if (m_kind == FileUnarchiver::Kind::Zip && archive_read_set_options(m_archive, "zip:hdrcharset=CP437") != ARCHIVE_OK)
            qWarning().noquote() << QStringLiteral("Unpacking “%1”: ZIP names are not read as CP437: %2")
                                        .arg(m_archiveName, QString::fromUtf8(archive_error_string(m_archive)));
        if (archive_read_open1(m_archive) != ARCHIVE_OK)
            return archiveFailure();
        return {};
    }

    Outcome unpackEntries()
    {
        for (;;) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(m_archive, &entry);
            if (r == ARCHIVE_EOF)
                return {};
            // Warnings (a name that does not fit the process's locale, say) leave the entry usable.
            if (r < ARCHIVE_WARN)
                return archiveFailure();
            if (m_cancelled.load())
                return stopped();
            if (++m_entries > m_limits.maxEntries)
                return tooManyEntries();
            // A header that promises more than is left is refused before any of it is unpacked.
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > m_limits.maxTotalBytes - m_written)
                return tooLarge();
            const Outcome outcome = unpackEntry(entry);
            if (ended(outcome))
                return outcome;
        }
    }

    Outcome tooManyEntries() const
    {
        return fail(UnarchiveError::TooManyEntries, Localizable::tr("The archive “%1” was refused: it holds more than %2 entries.")
                                                        .arg(m_archiveName, QLocale().toString(m_limits.maxEntries)));
    }

    Outcome tooLarge() const
    {
        return fail(UnarchiveError::TooLarge,
                    Localizable::tr("The archive “%1” was refused as an archive bomb: it unpacks to more than %2.")
                        .arg(m_archiveName, QLocale().formattedDataSize(m_limits.maxTotalBytes)));
    }

    void warnSkipped(const QString& entry, const QString& why) const
    {
        qWarning().noquote() << QStringLiteral("Unpacking “%1”: skipped the entry “%2”, %3")
                                    .arg(m_archiveName, shownName(entry), why);
    }

    // Reads the rest of an entry's data, counted against the size limit and stopped when cancelled: into
    // the file `fd` (named `key` in a write failure), or, without one, only counted. libarchive would
    // otherwise unpack a skipped entry unseen on the way to the next header, with no limit and no cancel.
    Outcome readData(int fd = -1, const QByteArray& key = {})
    {
        for (;;) {
            if (m_cancelled.load())
                return stopped();
            const la_ssize_t n = archive_read_data(m_archive, m_data.data(), m_data.size());
            if (n < 0)
                return archiveFailure();
            if (n == 0)
                return {};
            if (m_written + n > m_limits.maxTotalBytes)
                return tooLarge();
            if (fd >= 0)
                if (const int error = files::writeAll(fd, m_data.data(), size_t(n)))
                    return writeFailure(key, error);
            m_written += n;
        }
    }

    // An entry's name as UTF-8 (asUtf8). The UTF-8 form does not depend on the process's locale; without
    // one, the name's own bytes, which for a ZIP name libarchive dropped are read from its header.
    QByteArray entryName(archive_entry* entry) const
    {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
        if (!raw && m_kind == FileUnarchiver::Kind::Zip)
            return asUtf8(zipNameOfHeaderEndingAt(m_file.get(), archive_filter_bytes(m_archive, 0)));
        return asUtf8(QByteArray(raw ? raw : ""));
    }

    Outcome unpackEntry(archive_entry* entry)
    {
        const QByteArray name = entryName(entry);
        const QString shown = QString::fromUtf8(name);
        Components path;
        switch (splitName(name, &path)) {
        case NameVerdict::Absolute: return refuse(shown, Localizable::tr("has an absolute name"));
        case NameVerdict::Parent: return refuse(shown, Localizable::tr("would be written outside its folder"));
        case NameVerdict::Control: return refuse(shown, Localizable::tr("has control characters in its name"));
        case NameVerdict::TooDeep:
            return refuse(shown, Localizable::tr("is more than %1 folders deep").arg(kMaxNameComponents - 1));
        case NameVerdict::TooLong:
            return refuse(shown, Localizable::tr("has a name longer than %1 bytes").arg(kMaxNameBytes));
        case NameVerdict::Empty:
            warnSkipped(shown, QStringLiteral("which names no file"));
            return readData();
        case NameVerdict::Usable: break;
        }

        // Links could point anywhere and devices are no subtitles: none of them is ever created.
        QString skipped;
        if (archive_entry_hardlink(entry))
            skipped = QStringLiteral("a hard link");
        else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG: return writeFile(path, shown);
            case AE_IFDIR: {
                Fd folder;
                if (Outcome o = openFolder(path, path.size(), shown, &folder); ended(o))
                    return o;
                return readData();
            }
            case AE_IFLNK: skipped = QStringLiteral("a symbolic link"); break;
            case AE_IFCHR:
            case AE_IFBLK: skipped = QStringLiteral("a device file"); break;
            case AE_IFIFO: skipped = QStringLiteral("a FIFO"); break;
            case AE_IFSOCK: skipped = QStringLiteral("a socket"); break;
            default: skipped = QStringLiteral("of an unknown type"); break;
            }
        }
        warnSkipped(shown, QStringLiteral("%1: such entries are never created").arg(skipped));
        return readData();
    }

    // Opens the folder of the first depth components, making those that are missing (and noting them
    // for a roll-back). Nothing existing on the way is followed when it is a link. Each folder made on the
    // way to another entry counts as an entry: a name of many folders must not make more than the limit.
    Outcome openFolder(const Components& path, size_t depth, const QString& entry, Fd* out)
    {
        Fd current(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
        if (!current.valid())
            return writeFailure(entry.toUtf8(), errno);
        for (size_t i = 0; i < depth; ++i) {
            const QByteArray& part = path[i];
            if (::mkdirat(current.get(), part.constData(), 0755) == 0) {
                m_created.push_back({Components(path.begin(), path.begin() + qsizetype(i) + 1), true});
                if (i + 1 < path.size() && ++m_entries > m_limits.maxEntries)
                    return tooManyEntries();
            } else if (errno != EEXIST)
                return writeFailure(joined(path, i + 1), errno);
            Fd next(::openat(current.get(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) {
                const int error = errno;
                struct stat st {};
                if (::fstatat(current.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                    return refuse(entry, Localizable::tr("would be written through the link “%1”")
                                             .arg(shownName(QString::fromUtf8(joined(path, i + 1)))));
                return writeFailure(joined(path, i + 1), error);
            }
            current = std::move(next);
        }
        *out = std::move(current);
        return {};
    }

    // The folder of the first depth components when it is still there; nothing is made or followed.
    Fd existingFolder(const Components& path, size_t depth) const
    {
        Fd current(::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0));
        for (size_t i = 0; i < depth && current.valid(); ++i)
            current = Fd(::openat(current.get(), path[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return current;
    }

    Outcome writeFile(const Components& path, const QString& shown)
    {
        const QByteArray key = joined(path, path.size());
        const QByteArray& name = path.back();
        Fd folder;
        if (Outcome o = openFolder(path, path.size() - 1, shown, &folder); ended(o))
            return o;

        // Archive permissions are not applied: a subtitle is no program, and nobody else is to write it.
        const mode_t mode = 0644;
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        Fd file(::openat(folder.get(), name.constData(), flags, mode));
        if (!file.valid() && errno == EEXIST) {
            struct stat st {};
            if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return writeFailure(key, errno);
            if (st.st_dev == m_archiveDevice && st.st_ino == m_archiveInode) {
                warnSkipped(shown, QStringLiteral("which would replace the archive itself"));
                return readData();
            }
            if (S_ISDIR(st.st_mode))
                return writeFailure(key, EISDIR);
            // The folder is emptied before each download, so what is there came with it: it stays.
            if (!m_createdFiles.count(key)) {
                warnSkipped(shown, QStringLiteral("which would replace a file already in the folder"));
                return readData();
            }
            // A later entry of the same name wins, as with tar.
            ::unlinkat(folder.get(), name.constData(), 0);
            file = Fd(::openat(folder.get(), name.constData(), flags, mode));
        } else if (file.valid()) {
            m_created.push_back({path, false});
            m_createdFiles.insert(key);
        }
        if (!file.valid())
            return writeFailure(key, errno);

        if (Outcome written = readData(file.get(), key); ended(written))
            return written;
        if (!file.close())
            return writeFailure(key, errno);
        return {};
    }

    void rollBack()
    {
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
            const Fd folder = existingFolder(it->path, it->path.size() - 1);
            if (!folder.valid()
                || ::unlinkat(folder.get(), it->path.back().constData(), it->folder ? AT_REMOVEDIR : 0) != 0)
                qWarning().noquote() << QStringLiteral("Unpacking “%1”: could not remove “%2” again: %3")
                                            .arg(m_archiveName, shownName(QString::fromUtf8(joined(it->path, it->path.size()))),
                                                 errnoText(errno));
        }
        m_created.clear();
    }

    const QString m_path;
    const FileUnarchiver::Kind m_kind;
    const UnarchiveLimits m_limits;
    const std::atomic<bool>& m_cancelled;
    const QString m_archiveName;
    std::unique_ptr<Source> m_source;
    std::vector<char> m_data;
    archive* m_archive = nullptr;
    Fd m_root;
    Fd m_file;
    dev_t m_archiveDevice = 0;
    ino_t m_archiveInode = 0;
    qint64 m_written = 0;   // every entry's unpacked bytes so far, written or not
    qint64 m_entries = 0;   // the entries read so far, and the folders made on the way to them
    std::vector<Created> m_created;
    std::set<QByteArray> m_createdFiles;
};

} // namespace

FileUnarchiver::FileUnarchiver() = default;

FileUnarchiver::~FileUnarchiver()
{
    m_cancelled = true;
    if (m_worker.joinable()) {
        // The worker cannot wait for itself: deleting inside a delegate call is a caller's bug.
        Q_ASSERT_X(m_worker.get_id() != std::this_thread::get_id(), "FileUnarchiver",
                   "deleted inside a delegate call");
        m_worker.join();
    }
}

void FileUnarchiver::setDelegate(FileUnarchiverDelegate* delegate)
{
    m_delegate = delegate;
}

void FileUnarchiver::setLimits(const UnarchiveLimits& limits)
{
    m_limits = limits;
}

void FileUnarchiver::unarchivePath(const QString& path)
{
    if (m_started) {
        qWarning().noquote() << QStringLiteral("FileUnarchiver: already unpacking “%1”; “%2” is not unpacked")
                                    .arg(shownName(m_archivePath), shownName(path));
        return;
    }
    m_started = true;
    m_archivePath = path;
    // The worker gets its own copies: the setters may be called again while it runs.
    m_worker = std::thread([this, delegate = m_delegate, limits = m_limits] { run(delegate, limits); });
}

void FileUnarchiver::run(FileUnarchiverDelegate* delegate, const UnarchiveLimits& limits)
{
    const Kind kind = kindForFileName(m_archivePath);
    Outcome outcome;
    if (kind == Kind::None) {
        outcome = {UnarchiveError::UnknownKind,
                   Localizable::tr("“%1” is not an archive of a kind that can be unpacked (RAR, ZIP, tar, tar.gz or tar.bz2).")
                       .arg(shownName(QFileInfo(m_archivePath).fileName())),
                   false};
    } else {
        auto progress = [this, delegate](qint64 length) {
            if (delegate && !m_cancelled.load())
                delegate->unarchiverExtractedLength(this, length);
        };
        outcome = Extraction(m_archivePath, kind, limits, m_cancelled, progress).run();
    }
    // A destructor waiting for us wants no call; the delegate may be going with it.
    if (outcome.cancelled || m_cancelled.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_error = outcome.error;
        m_errorString = outcome.message;
    }
    if (!delegate)
        return;
    if (outcome.error == UnarchiveError::None)
        delegate->unarchiverDidFinish(this);
    else
        delegate->unarchiverDidFail(this);
}

QString FileUnarchiver::archivePath() const
{
    return m_archivePath;
}

UnarchiveError FileUnarchiver::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString FileUnarchiver::errorString() const
{
    std::lock_guard lock(m_mutex);
    return m_errorString;
}

void FileUnarchiver::cleanUp()
{
    if (!m_archivePath.isEmpty() && !QFile::remove(m_archivePath))
        qWarning().noquote() << QStringLiteral("FileUnarchiver: could not delete “%1”").arg(shownName(m_archivePath));
}

FileUnarchiver::Kind FileUnarchiver::kindForFileName(const QString& fileName)
{
    static const struct {
        QLatin1StringView suffix;
        Kind kind;
    } rows[] = {
        {QLatin1StringView(".rar"), Kind::Rar},          {QLatin1StringView(".zip"), Kind::Zip},
        {QLatin1StringView(".tar"), Kind::Tar},          {QLatin1StringView(".tar.gz"), Kind::TarGzip},
        {QLatin1StringView(".tgz"), Kind::TarGzip},      {QLatin1StringView(".tar.bz2"), Kind::TarBzip2},
        {QLatin1StringView(".tbz"), Kind::TarBzip2},
    };
    const QString name = fileName.section(u'/', -1).toLower();
    for (const auto& row : rows)
        if (name.endsWith(row.suffix))
            return row.kind;
    return Kind::None;
}

} // namespace tavlora
