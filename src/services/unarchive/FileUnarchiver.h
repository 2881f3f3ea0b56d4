#pragma once
// Unpacks one downloaded archive (RAR, ZIP, tar, tar with gzip or bzip2) into the folder that holds it,
// with libarchive on a worker thread of its own, and tells a delegate how it ended.
//
// The archive comes from a web site, so it is treated as hostile: nothing is ever written outside its
// folder, nothing on the way is followed through a link, links and device files in it are skipped, a file
// already in the folder is kept (the entry is skipped), and it is refused when it unpacks to too much or
// holds too many entries. Files are written readable by all and executable by none (0644), under UTF-8
// names: ZIP names not marked as UTF-8 are read in the DOS character set (CP437), and bytes of any other
// name that are not UTF-8 become replacement characters. When it fails, what this extraction created is
// removed again, so a failed archive leaves nothing half-written behind; the archive itself always stays
// where it is.
//
// Threads: every delegate call (progress, then exactly one of finish or fail) arrives on the worker
// thread. The delegate must not delete the unarchiver inside a call; it may delete it at any other time,
// from another thread. The destructor cancels and waits for the worker: a call already begun completes
// before the destructor returns, and none begins after it, so the delegate must not wait in a call for a
// thread that is deleting the unarchiver. Deleting the unarchiver before its delegate has heard cancels:
// an extraction still under way stops promptly and removes what it created, and the delegate hears
// nothing more. Unarchivers share no state, so several may run at once.

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>

namespace tavlora {

class FileUnarchiver;

enum class UnarchiveError {
    None,
    UnknownKind,    // the file name ends in no suffix of a kind we unpack
    Unreadable,     // the archive is missing, not a plain file, or reading it failed
    Damaged,        // not in the format its name promises, or damaged (truncated, bad data)
    UnsafeEntry,    // an entry would land outside the folder, or its name holds control characters, has more
                    // than 16 components or more than 1024 bytes
    TooLarge,       // the entries unpack to more than UnarchiveLimits::maxTotalBytes
    TooManyEntries, // more entries than UnarchiveLimits::maxEntries
    WriteFailed,    // a file or folder could not be written (a full disk, a folder where a file goes)
};

struct UnarchiveLimits {            // defaults sized for subtitle archives, which are a few megabytes at most
    // Sum of the unpacked sizes as read (not as the headers claim), skipped entries' too; an entry whose
    // header claims more than is left is refused before it is read.
    qint64 maxTotalBytes = 256LL << 20;
    // Every entry counts, skipped ones and folders too, and so does every folder made for an entry's path.
    qint64 maxEntries = 10000;
};

class FileUnarchiverDelegate {       // called on the unarchiver's worker thread
public:
    virtual ~FileUnarchiverDelegate() = default;
    virtual void unarchiverDidFinish(FileUnarchiver* unarchiver) = 0;
    virtual void unarchiverDidFail(FileUnarchiver* unarchiver) = 0;
    // The archive is read in chunks of at most 32768 bytes; each report is at most that long, and after a
    // success the reports add up to the archive's size exactly.
    virtual void unarchiverExtractedLength(FileUnarchiver* /*unarchiver*/, qint64 /*length*/) {}
};

class FileUnarchiver {
public:
    // The kind chosen for a file name by its lower-cased suffix.
    enum class Kind { None, Rar, Zip, Tar, TarGzip, TarBzip2 };

    FileUnarchiver();
    ~FileUnarchiver();   // cancels and waits for the worker; never inside a delegate call
    FileUnarchiver(const FileUnarchiver&) = delete;
    FileUnarchiver& operator=(const FileUnarchiver&) = delete;

    // Both are read when unarchivePath() starts the worker; later changes are not seen by it.
    void setDelegate(FileUnarchiverDelegate* delegate);   // not owned
    void setLimits(const UnarchiveLimits& limits);

    // Copies the path, starts the worker thread and returns at once; the delegate hears from the worker,
    // never from inside this call. Once only: a second call is logged and ignored. A name of no known kind
    // fails with UnknownKind without reading the file.
    void unarchivePath(const QString& path);
    QString archivePath() const;
    UnarchiveError error() const;        // after unarchiverDidFail
    // After unarchiverDidFail: a sentence for the user that says why (for a refusal, that it was refused
    // and for what).
    QString errorString() const;
    // Deletes the archive file; for after the delegate has heard.
    void cleanUp();

    // ".rar", ".zip", ".tar", ".tar.gz"/".tgz", ".tar.bz2"/".tbz" ending the lower-cased last path
    // component; Kind::None for anything else.
    static Kind kindForFileName(const QString& fileName);

private:
    void run(FileUnarchiverDelegate* delegate, const UnarchiveLimits& limits);

    FileUnarchiverDelegate* m_delegate = nullptr;   // both copied into the worker when it starts
    UnarchiveLimits m_limits;
    QString m_archivePath;
    bool m_started = false;
    std::thread m_worker;
    std::atomic<bool> m_cancelled{false};

    mutable std::mutex m_mutex;   // guards the outcome, which the worker writes and others read
    UnarchiveError m_error = UnarchiveError::None;
    QString m_errorString;
};

} // namespace tavlora
