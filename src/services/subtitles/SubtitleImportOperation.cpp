/*
 * Imports subtitle files as a queued operation. main settles the encoding and default language,
 * then importFile reads, decodes, recognizes and parses each path in order. Each file's result is
 * stored in m_imported under a unique key, either with cues, language and encoding or with an
 * error. All results go to the delegate in one batch at the end. The ISO 639 table supplies the
 * languages the file-name rule looks for and is built at most once per operation.
 */
#include "services/subtitles/SubtitleImportOperation.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/text/TextEncoding.h"
#include "services/subtitles/EncodingDetector.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/StringUtilities.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace tavlora::subtitles {

namespace {

Error unrecognizedError(const QString& path)
{
    return Error(kTavloraErrorDomain, kUnrecognizedFormatError,
                 QStringLiteral("Can't recognize the contents of %1 as one of the supported file formats.")
                     .arg(QFileInfo(path).fileName()));
}

Error readError(const QString& path, const QString& why)
{
    return Error(kTavloraErrorDomain, kFileReadError,
                 QStringLiteral("The subtitle file %1 could not be read: %2").arg(QFileInfo(path).fileName(), why));
}

} // namespace

// The pointers and the flag are copied into the task so the guard is tested on the main thread
// when the task runs. m_hasGuard tells a delegate given without a guard from one whose guard is
// gone, since the QPointer is null in both cases.
void DelegateHandle::deliver(const QVariantList& results) const
{
    if (results.isEmpty() || !m_delegate)
        return;
    runOnMain([delegate = m_delegate, guard = m_guard, hasGuard = m_hasGuard, results] {
        if (hasGuard && !guard)
            return; // the receiver went away while the results were made
        delegate->addSubtitleObjects(results);
    });
}

// The constructor is private, so operations exist only inside a shared_ptr, which shared_from_this
// in addTo requires.
std::shared_ptr<SubtitleImportOperation> SubtitleImportOperation::create(SubtitleImportDelegate* delegate,
                                                                         QStringList filesToImport,
                                                                         std::optional<qint64> encodingToUse,
                                                                         QObject* guard)
{
    return std::shared_ptr<SubtitleImportOperation>(
        new SubtitleImportOperation(delegate, std::move(filesToImport), encodingToUse, guard));
}

SubtitleImportOperation::SubtitleImportOperation(SubtitleImportDelegate* delegate, QStringList files,
                                                 std::optional<qint64> encoding, QObject* guard)
    : m_delegate(delegate, guard), m_filesToImport(std::move(files)), m_encodingToUse(encoding)
{
}

void SubtitleImportOperation::addTo(OperationQueue& queue)
{
    // The task holds a shared_ptr, so the operation stays alive until main has run even after the
    // caller drops its own pointer.
    queue.addOperation([self = shared_from_this()] { self->main(); });
}

// The keys are the unique strings from store, so this map is ordered by key and not by import
// order; importedResults keeps that order.
QVariantMap SubtitleImportOperation::importedObjects() const
{
    QVariantMap map;
    for (const auto& [key, result] : m_imported)
        map.insert(key, result);
    return map;
}

QVariantList SubtitleImportOperation::importedResults() const
{
    QVariantList list;
    for (const auto& entry : m_imported)
        list.append(entry.second);
    return list;
}

// Encoding precedence: the explicit encodingToUse, then setDefaultEncoding's value, then the
// "defaultEncoding" setting when one is stored, else guessing. The language setting is read here
// only when setDefaultLanguage gave none.
void SubtitleImportOperation::main()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    qint64 defaultEncoding = kGuessEncoding;
    if (m_defaultEncoding)
        defaultEncoding = *m_defaultEncoding;
    else if (defaults.objectForKey(QStringLiteral("defaultEncoding")).isValid())
        defaultEncoding = defaults.integerForKey(QStringLiteral("defaultEncoding"));
    if (!m_defaultLanguage)
        m_defaultLanguage = defaults.stringForKey(QStringLiteral("defaultLanguage"));
    for (const QString& path : std::as_const(m_filesToImport))
        importFile(path, m_encodingToUse.value_or(defaultEncoding));
    m_delegate.deliver(importedResults());
}

// A guess that is not confident is logged with its confidence as a percentage, so 0.42 prints as
// 42.000000%. encodingUsed stays kGuessEncoding unless the guess reports itself sure.
SubtitleImportOperation::Decoded SubtitleImportOperation::guessAndDecode(const QString& path,
                                                                         const QByteArray& bytes) const
{
    const GuessedText guessed = EncodingDetector::decodeGuessing(bytes);
    if (!guessed.confident) {
        qInfo().noquote() << QStringLiteral("Guessed encoding \"%1\" for \"%2\", but not sure (confidence %3%).")
                                 .arg(guessed.guess.mimeName, path)
                                 .arg(guessed.guess.confidence * 100.0, 0, 'f', 6);
    }
    for (const QString& note : guessed.notes)
        qInfo().noquote() << note;

    Decoded out;
    out.text = guessed.text;
    out.ok = guessed.ok;
    out.encodingUsed = guessed.sure() ? qint64(*guessed.encoding) : kGuessEncoding;
    return out;
}

// Every failure stores an error result and returns. The two early returns after parsing store
// nothing, so some files leave no result.
void SubtitleImportOperation::importFile(const QString& path, qint64 encoding)
{
    std::optional<QString> language = m_defaultLanguage;
    if (!language)
        language = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("defaultLanguage"));
    if (language->isEmpty())
        language.reset();

    const QFileInfo info(path);
    // A path that does not exist falls through to open, which then reports its own error.
    if (info.exists() && !info.isFile()) {
        // Folders, pipes and devices: opening a pipe could wait forever.
        storeError(path, encoding, readError(path, QStringLiteral("it is not a regular file.")));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        storeError(path, encoding, readError(path, file.errorString()));
        return;
    }
    // Checked before readAll, so an oversized file is never loaded; the limit prints as 64 MB.
    if (file.size() > kMaximumFileSize) {
        storeError(path, encoding,
                   readError(path, QStringLiteral("it is too large (%1 bytes); subtitle files of more than %2 MB "
                                                  "are not imported.")
                                       .arg(file.size())
                                       .arg(kMaximumFileSize / (1024 * 1024))));
        return;
    }
    const QByteArray bytes = file.readAll();
    // The device error is checked after readAll, so a failed read is reported instead of parsed.
    if (file.error() != QFileDevice::NoError) {
        storeError(path, encoding, readError(path, file.errorString()));
        return;
    }

    Decoded decoded;
    if (encoding == kGuessEncoding) {
        decoded = guessAndDecode(path, bytes);
        // A failed guess is reported as an unrecognized format, not a read error, along with the
        // guessed encoding number.
        if (!decoded.ok) {
            storeError(path, decoded.encodingUsed, unrecognizedError(path));
            return;
        }
    } else {
        bool ok = false;
        decoded.text = text::decode(bytes, text::StringEncoding(encoding), &ok);
        // With a chosen encoding, a decode failure is a read error naming the charset, or the bare
        // number when the charset has no name.
        if (!ok) {
            const QString name = text::charsetNameForEncoding(text::StringEncoding(encoding));
            storeError(path, encoding,
                       readError(path, QStringLiteral("the text is not in the encoding %1.")
                                           .arg(name.isEmpty() ? QString::number(encoding) : name)));
            return;
        }
        decoded.encodingUsed = encoding;
    }
    // Without this, a first line such as "[Script Info]" would not match its reader's signature.
    if (decoded.text.startsWith(QChar(0xFEFF)))
        decoded.text.remove(0, 1); // a byte-order mark is not part of the first line

    const QStringList lines = componentsSeparatedByLineSeparators(decoded.text);
    const QString firstLine = openingLine(lines);
    const SubtitleReader* reader = readerFor(firstLine, path);
    if (!reader) {
        storeError(path, decoded.encodingUsed, unrecognizedError(path));
        return;
    }

    ParseResult parsed = reader->parse(lines, m_readerOptions);
    if (parsed.cues.isEmpty()) {
        // A well-formed file without cues gives nothing; one whose cues are all broken is reported.
        if (parsed.rejected > 0)
            storeError(path, decoded.encodingUsed, unrecognizedError(path));
        return;
    }
    if (parsed.rejected > 0) {
        qInfo().noquote() << QStringLiteral("Skipped %1 broken or backward cues in \"%2\".").arg(parsed.rejected).arg(path);
    }
    // clipOverlaps compares each cue only with the next one, so it relies on the cues being in
    // begin order.
    clipOverlaps(parsed.cues);

    QList<SubtitleItem> items;
    items.reserve(parsed.cues.size());
    for (const ParsedCue& cue : std::as_const(parsed.cues)) {
        // Cues that initWithLine refuses are dropped without being counted as rejected.
        if (auto item = SubtitleItem::initWithLine(cue.text, cue.begin, cue.end))
            items.append(std::move(*item));
    }
    if (items.isEmpty())
        return;

    // Built for the first file that gets this far and kept for the rest of the operation, unless
    // setLanguages supplied a list.
    if (!m_languages)
        m_languages = tableLanguages();
    if (auto named = languageFromFileName(path, *m_languages))
        language = named;

    QVariantMap result;
    result.insert(keys::kFilePath, path);
    result.insert(keys::kSubtitlesArray, QVariant::fromValue(items));
    if (language)
        result.insert(keys::kLanguageTwoCharCode, *language);
    result.insert(keys::kEncodingUsed, decoded.encodingUsed);
    store(std::move(result));
}

void SubtitleImportOperation::store(QVariantMap result)
{
    m_imported.append({uniqueString(), std::move(result)});
}

void SubtitleImportOperation::storeError(const QString& path, qint64 encoding, Error error)
{
    QVariantMap result;
    result.insert(keys::kError, QVariant::fromValue(std::move(error)));
    result.insert(keys::kFilePath, path);
    result.insert(keys::kEncodingUsed, encoding);
    store(std::move(result));
}

// One pass over neighbours: [0,5000] followed by [3000,6000] makes the first cue end at 3000. Only
// the next cue is checked, so [0,9000], [1000,2000], [3000,4000] cuts the first cue to 1000 and
// changes nothing else. Equal begins leave a cue of zero length.
void SubtitleImportOperation::clipOverlaps(QList<ParsedCue>& cues)
{
    for (qsizetype i = 0; i + 1 < cues.size(); ++i) {
        if (cues[i + 1].begin < cues[i].end)
            cues[i].end = cues[i + 1].begin;
    }
}

std::optional<QString> SubtitleImportOperation::languageFromFileName(const QString& path,
                                                                     const QList<LanguageCodes>& languages)
{
    // Taking fileName and then completeBaseName drops only the last suffix: "Film.en.sdh.srt"
    // becomes "film.en.sdh".
    QString base = QFileInfo(QFileInfo(path).fileName()).completeBaseName().toLower();
    // Hearing-impaired ("hi", "sdh") and forced-subtitle markers follow the language in names such as
    // "Film.en.sdh.srt". They are no languages, and "hi" would pass for Hindi: look past them.
    static const QStringList kMarkers{QStringLiteral(".hi"),  QStringLiteral("_hi"),     QStringLiteral(".sdh"),
                                      QStringLiteral("_sdh"), QStringLiteral(".forced"), QStringLiteral("_forced")};
    // Repeats until no marker is left, so "film.en.forced.sdh" is cut down to "film.en" whatever
    // order the markers come in.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& marker : kMarkers) {
            if (base.endsWith(marker)) {
                base.chop(marker.size());
                stripped = true;
            }
        }
    }
    std::optional<QString> found;
    // Each matching entry overwrites found, so the last match in the list wins. Matching ignores
    // case, but the code returned keeps its original case.
    for (const LanguageCodes& language : languages) {
        const QString two = language.twoCharCode.toLower();
        if (two.isEmpty())
            continue;
        // A code must follow a "." or "_", so "film.en" matches "en" but "frozen" does not.
        bool match = base.endsWith(u'.' + two) || base.endsWith(u'_' + two);
        for (const QString& three : language.threeCharCodes) {
            const QString t = three.toLower();
            if (!t.isEmpty() && (base.endsWith(u'_' + t) || base.endsWith(u'.' + t)))
                match = true;
        }
        if (match)
            found = language.twoCharCode;
    }
    return found;
}

// Skips rows whose two-letter code is null or empty. The 639-2 and 639-2/B codes, when present,
// become the three-letter codes. stable_sort keeps table order among rows that share a two-letter
// code.
QList<LanguageCodes> SubtitleImportOperation::tableLanguages()
{
    QList<LanguageCodes> list;
    for (int i = 0; i < kIso639LanguageCount; ++i) {
        const Iso639Language& row = iso639Languages[i];
        if (!row.iso6391 || !*row.iso6391)
            continue;
        LanguageCodes codes{QString::fromLatin1(row.iso6391), {}};
        if (row.iso6392 && *row.iso6392)
            codes.threeCharCodes.append(QString::fromLatin1(row.iso6392));
        if (row.iso6392B && *row.iso6392B)
            codes.threeCharCodes.append(QString::fromLatin1(row.iso6392B));
        list.append(std::move(codes));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const LanguageCodes& a, const LanguageCodes& b) { return a.twoCharCode < b.twoCharCode; });
    return list;
}

} // namespace tavlora::subtitles
