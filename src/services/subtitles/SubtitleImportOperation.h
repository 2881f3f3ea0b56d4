#pragma once
// Reads subtitle files in the background: guesses or applies a text encoding, recognises the format,
// parses, orders the cues and cuts overlaps, guesses the language from the file name, and hands one
// result per file (subtitleImportResult) to its delegate on the main thread.
//
// A subtitleImportResult is a QVariantMap:
//   "filePath"            QString, always
//   "subtitlesArray"      QList<SubtitleItem>, ascending by begin time, no overlaps      (success)
//   "languageTwoCharCode" QString, when a language is known                                (success)
//   "encodingUsed"        qint64: the encoding number used, -1 when it was guessed without certainty
//   "error"               tavlora::Error                                                   (failure)

#include "platform/core/Dispatch.h"
#include "platform/core/Error.h"
#include "services/subtitles/SubtitleReader.h"
#include "toolkit/SubtitleItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

namespace tavlora::subtitles {

// Receives the results of an import on the main thread.
class SubtitleImportDelegate {
public:
    virtual ~SubtitleImportDelegate() = default;
    virtual void addSubtitleObjects(const QVariantList& results) = 0;
};

// An operation's way to its delegate, which it does not own: the results go to the delegate on the main
// thread. When the delegate is (or lives in) a QObject, that object is the guard: once it has been
// destroyed, results are dropped instead of delivered.
class DelegateHandle {
public:
    DelegateHandle(SubtitleImportDelegate* delegate, QObject* guard)
        : m_delegate(delegate), m_guard(guard), m_hasGuard(guard != nullptr)
    {
    }

    // Hands the results over on the main thread without waiting; nothing when there are none or there is
    // no delegate.
    void deliver(const QVariantList& results) const;

private:
    SubtitleImportDelegate* m_delegate = nullptr;
    QPointer<QObject> m_guard;
    bool m_hasGuard = false;
};

namespace keys {
inline const QString kFilePath = QStringLiteral("filePath");
inline const QString kSubtitlesArray = QStringLiteral("subtitlesArray");
inline const QString kLanguageTwoCharCode = QStringLiteral("languageTwoCharCode");
inline const QString kEncodingUsed = QStringLiteral("encodingUsed");
inline const QString kError = QStringLiteral("error");
} // namespace keys

// The error code of a file whose contents match no supported format.
inline constexpr int kUnrecognizedFormatError = 4;
// The error code of a file that cannot be read, or not decoded with the encoding asked for.
inline constexpr int kFileReadError = 256;

// A language the file-name rule can find: its two-letter code and its three-letter codes.
struct LanguageCodes {
    QString twoCharCode;
    QStringList threeCharCodes;
};

class SubtitleImportOperation : public std::enable_shared_from_this<SubtitleImportOperation> {
public:
    static constexpr qint64 kGuessEncoding = -1;
    // Files larger than this are not subtitle files; they are refused instead of read.
    static constexpr qint64 kMaximumFileSize = 64 * 1024 * 1024;

    // encodingToUse: an encoding number, kGuessEncoding, or nullopt for the "defaultEncoding" setting.
    // The delegate is not owned. When it is (or lives in) a QObject, pass that object as guard: results are
    // then dropped instead of delivered once it has been destroyed.
    static std::shared_ptr<SubtitleImportOperation> create(SubtitleImportDelegate* delegate,
                                                           QStringList filesToImport,
                                                           std::optional<qint64> encodingToUse,
                                                           QObject* guard = nullptr);

    // Queues the operation (it keeps itself alive until it has run).
    void addTo(OperationQueue& queue = OperationQueue::shared());

    // The operation body: imports every file in order, then hands the results over on the main thread
    // without waiting.
    void main();

    // Imports one file into importedObjects().
    void importFile(const QString& path, qint64 encoding);

    const QStringList& filesToImport() const { return m_filesToImport; }
    std::optional<qint64> encodingToUse() const { return m_encodingToUse; }
    // The results so far, each under a unique key.
    QVariantMap importedObjects() const;
    // The results so far, in the order the files were imported.
    QVariantList importedResults() const;

    // Seams with working defaults: the settings, and the languages the file-name rule knows.
    void setDefaultEncoding(std::optional<qint64> encoding) { m_defaultEncoding = encoding; }
    void setDefaultLanguage(std::optional<QString> code) { m_defaultLanguage = std::move(code); }
    void setLanguages(QList<LanguageCodes> languages) { m_languages = std::move(languages); }
    void setReaderOptions(const ReaderOptions& options) { m_readerOptions = options; }

    // The language that the file name names, or nullopt. Later entries of languages override earlier ones.
    static std::optional<QString> languageFromFileName(const QString& path, const QList<LanguageCodes>& languages);
    // Every language of the ISO 639 table with a two-letter code, ordered by that code.
    static QList<LanguageCodes> tableLanguages();
    // Cuts each cue's end to the next cue's begin where they overlap (cues ascending by begin).
    static void clipOverlaps(QList<ParsedCue>& cues);

private:
    SubtitleImportOperation(SubtitleImportDelegate* delegate, QStringList files, std::optional<qint64> encoding,
                            QObject* guard);

    struct Decoded {
        QString text;
        qint64 encodingUsed = kGuessEncoding;
        bool ok = false;
    };
    Decoded guessAndDecode(const QString& path, const QByteArray& bytes) const;
    void store(QVariantMap result);
    void storeError(const QString& path, qint64 encoding, Error error);

    DelegateHandle m_delegate;
    QStringList m_filesToImport;
    std::optional<qint64> m_encodingToUse;
    std::optional<qint64> m_defaultEncoding;
    std::optional<QString> m_defaultLanguage;
    std::optional<QList<LanguageCodes>> m_languages;
    ReaderOptions m_readerOptions;
    QList<QPair<QString, QVariantMap>> m_imported;
};

} // namespace tavlora::subtitles
