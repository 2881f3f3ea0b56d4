/*
 * Implements the subtitle track entity. It keeps a track's language code unique among the media
 * item's tracks and allows only one enabled track. It records the old encoding before asking the
 * item to re-read, nudges the time offset through a preview hook, and writes cues as SRT or STL
 * through a save-file chooser. Cues are stored as a QVariantList of SubtitleItem values. The key
 * accessors compute the derived keys, keep the transient ones in members, and route enabled,
 * language and encoding through their setters so that key-value edits follow the same rules.
 */
#include "model/SubtitleObject.h"

#include "model/EditingEnvironment.h"
#include "model/Language.h"
#include "model/MediaItem.h"
#include "platform/core/Localizable.h"
#include "toolkit/LanguageTable.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace tavlora {

namespace {

// The highest QuickTime language code of the table: the collision rule tries no code past it.
int highestQuickTimeCode()
{
    // Computed once. Table entries whose code is 32767 are left out of the maximum.
    static const int highest = [] {
        int h = 0;
        for (int i = 0; i < kIso639LanguageCount; ++i)
            if (iso639Languages[i].qtLang != 32767)
                h = std::max<int>(h, iso639Languages[i].qtLang);
        return h;
    }();
    return highest;
}

bool writeAtomically(const QString& path, const QString& text, Error* error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return setError(error, Error(kTavloraErrorDomain, 1, QStringLiteral("The file \"%1\" could not be written: %2")
                                                                 .arg(QFileInfo(path).fileName(), file.errorString())));
    const QByteArray bytes = text.toUtf8();
    // A short write and a failed commit give the same error.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return setError(error, Error(kTavloraErrorDomain, 1, QStringLiteral("The file \"%1\" could not be written: %2")
                                                                 .arg(QFileInfo(path).fileName(), file.errorString())));
    return true;
}

} // namespace

QString SubtitleObject::embeddedPath() { return Localizable::tr("Embedded"); }

void SubtitleObject::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    // The uuid is set through the base setter directly, bypassing this class's key routing.
    ManagedObject::setValueForKey(uniqueString(), QStringLiteral("uuid"));
}

MediaItem* SubtitleObject::mediaItem() const { return relatedObject<MediaItem>(QStringLiteral("mediaItem")); }

void SubtitleObject::setSubtitlesArray(const QList<SubtitleItem>& cues)
{
    ManagedObject::setValueForKey(variantFromCues(cues), kCuesKey);
}

// --- language -----------------------------------------------------------------------------------------

void SubtitleObject::setLanguageTwoCharCode(const QString& code)
{
    // Codes held by the item's other tracks that are not deleted; a detached track has none to
    // avoid.
    QSet<QString> taken;
    if (store::ManagedObject* item = objectForRelationship(QStringLiteral("mediaItem"))) {
        for (store::ManagedObject* other : item->objectsForRelationship(QStringLiteral("subtitles")))
            if (other != this && !other->isDeleted())
                taken.insert(other->stringValue(QStringLiteral("languageTwoCharCode")));
    }
    // A null code is stored as an empty text. If a sibling already holds the code, the loop
    // replaces it with the code of QuickTime language 0, then 1, and so on, until one is free.
    QString candidate = code.isNull() ? QStringLiteral("") : code;
    // Every QuickTime language is tried once at most: when all are taken too, the last candidate stays,
    // rather than looping for ever.
    for (int q = 0; taken.contains(candidate) && q <= highestQuickTimeCode(); ++q)
        candidate = QString::fromLatin1(languageForQuickTimeCode(q).iso6391);
    ManagedObject::setValueForKey(candidate, QStringLiteral("languageTwoCharCode"));
}

QVariant SubtitleObject::languageQTCode() const
{
    const QString code = languageTwoCharCode();
    // There is nothing to look up without a code or a context, so both give a null variant.
    if (code.isEmpty() || !managedObjectContext())
        return {};
    const QList<Language*> rows = Language::fetchAllObjectsUsingPredicate(
        store::Predicate::withFormat(QStringLiteral("twoCharCode == %@"), {code}), managedObjectContext());
    if (rows.isEmpty())
        return {};
    // The first Language row with that code supplies the Mac code.
    return rows.first()->macCode();
}

QString SubtitleObject::languageName() const { return Language::displayNameForLanguageCode(languageTwoCharCode()); }

// --- enabled track ------------------------------------------------------------------------------------

void SubtitleObject::setEnabled(bool enabled)
{
    // Setting the current value again changes nothing, so re-enabling the enabled track leaves its
    // siblings alone.
    if (enabled == isEnabled())
        return;
    // Every track of the item, this one included, is switched off before this one is set.
    // Disabling the enabled track therefore leaves all tracks off.
    if (store::ManagedObject* item = objectForRelationship(QStringLiteral("mediaItem"))) {
        for (store::ManagedObject* other : item->objectsForRelationship(QStringLiteral("subtitles")))
            if (auto* subtitle = dynamic_cast<SubtitleObject*>(other))
                subtitle->setDisabled();
            else
                other->ManagedObject::setValueForKey(false, QStringLiteral("enabled"));
    }
    ManagedObject::setValueForKey(enabled, QStringLiteral("enabled"));
}

// --- encoding -----------------------------------------------------------------------------------------

void SubtitleObject::setEncoding(qint64 encoding)
{
    // The encoding in use is kept before the new one is stored and can be read as "oldEncoding"
    // while the item re-reads the track.
    m_oldEncoding = this->encoding();
    storeEncoding(encoding);
    if (MediaItem* item = mediaItem())
        item->changeSubtitleEncoding(this);
}

// --- nudge --------------------------------------------------------------------------------------------

void SubtitleObject::nudgeSubtitlesInTime(int direction)
{
    const auto& shift = editingEnvironment().nudgePreviewSubtitleTrack;
    // Nothing moves without the hook, or when the hook declines the nudge.
    if (!shift || !shift(direction))
        return;
    // Each nudge moves by a tenth of a second. For example, an offset of 1.23 nudged forward
    // becomes 1.33 and is stored as 1.3. An offset of 0.06 nudged back gives -0.04, which prints
    // as "-0.0" and is stored as plain 0.
    const double moved = timeOffset() + (direction < 0 ? -0.1 : 0.1);
    // One decimal, as the offset is shown and stored; "-0.0" reads back as zero.
    double rounded = QString::asprintf("%.1f", moved).toDouble();
    if (rounded == 0.0)
        rounded = 0.0;
    setTimeOffset(rounded);
}

// --- export -------------------------------------------------------------------------------------------

QString SubtitleObject::srtText(const QList<SubtitleItem>& cues)
{
    QString out;
    int n = 0;
    for (const SubtitleItem& cue : cues) {
        // Cues that end before they begin are left out.
        if (cue.end_time < cue.begin_time)
            continue;
        QStringList lines = componentsSeparatedByLineSeparators(cue.line());
        // Blank lines are dropped, so a cue made only of whitespace counts as empty.
        lines.removeIf([](const QString& l) { return l.trimmed().isEmpty(); });
        if (lines.isEmpty())
            continue; // a cue without text would end the file's cue list early for a reader
        // Numbering counts only the cues written, so skipped cues leave no gaps.
        out += QString::number(++n) + u'\n';
        out += srtTimeStringForMilliseconds(cue.begin_time) + QStringLiteral(" --> ")
            + srtTimeStringForMilliseconds(cue.end_time) + u'\n';
        out += lines.join(u'\n') + QStringLiteral("\n\n");
    }
    return out;
}

QString SubtitleObject::stlText(const QList<SubtitleItem>& cues, const QString& languageName)
{
    // The file holds a comment line with the language name, then a fixed block of display
    // settings, a blank line, and one line per cue.
    QString out = QStringLiteral("// ") + languageName + u'\n';
    for (const char* line :
         {"$FontName = Arial", "$FontSize = 36", "$HorzAlign = Center", "$VertAlign = Bottom", "$XOffset = 0",
          "$YOffset = 0", "$ColorIndex1 = 3", "$ColorIndex2 = 3", "$ColorIndex3 = 1", "$ColorIndex4 = 1",
          "$TextContrast = 15", "$Outline1Contrast = 5", "$Outline2Contrast = 10", "$BackgroundContrast = 0",
          "$ForceDisplay = FALSE", "$TapeOffset = FALSE"})
        out += QLatin1String(line) + u'\n';
    out += u'\n';
    for (const SubtitleItem& cue : cues) {
        if (cue.end_time < cue.begin_time)
            continue;
        // Line breaks of any kind become "|"; nothing may end the cue's line early.
        QString text = componentsSeparatedByLineSeparators(cue.line()).join(u'\n');
        text = stringForSTLExport(text);
        // Times are written as SMPTE at the STL frame rate, separated by " , ".
        out += smpteTimeStringForMilliseconds(cue.begin_time, kStlFramesPerSecond) + QStringLiteral(" , ")
            + smpteTimeStringForMilliseconds(cue.end_time, kStlFramesPerSecond) + QStringLiteral(" , ") + text
            + u'\n';
    }
    return out;
}

QString SubtitleObject::exportFolder() const
{
    const QString p = path();
    // Tracks from the movie (and Matroska tracks, whose path is a track name) are exported beside the movie.
    if (p.isEmpty() || p == embeddedPath() || !QFileInfo(p).isAbsolute()) {
        const MediaItem* item = mediaItem();
        // Without a media item the home folder is used.
        return item ? QFileInfo(item->infile()).absolutePath() : QDir::homePath();
    }
    return QFileInfo(p).absolutePath();
}

QString SubtitleObject::proposedExportFileName(const QString& extension) const
{
    QString base = path();
    // For a path like "/movies/film.srt", language "en" and extension "srt", the name is
    // "film.en.srt". Unlike exportFolder(), a relative path such as a track name is kept as the
    // base here.
    if (base.isEmpty() || base == embeddedPath()) {
        const MediaItem* item = mediaItem();
        base = item ? item->infile() : QString();
    }
    return QStringLiteral("%1.%2.%3").arg(QFileInfo(base).completeBaseName(), languageTwoCharCode(), extension);
}

bool SubtitleObject::doExportToSRT(const QString& path, Error* error) const
{
    return writeAtomically(path, srtText(subtitlesArray()), error);
}

bool SubtitleObject::doExportToSTL(const QString& path, Error* error) const
{
    return writeAtomically(path, stlText(subtitlesArray(), languageName()), error);
}

namespace {

void exportWith(const SubtitleObject& subtitle, const QString& extension,
                bool (SubtitleObject::*write)(const QString&, Error*) const)
{
    const EditingEnvironment& env = editingEnvironment();
    // With no chooser installed, nothing is exported.
    if (!env.chooseSaveFile)
        return;
    const QString chosen = env.chooseSaveFile(subtitle.exportFolder(), subtitle.proposedExportFileName(extension));
    // An empty choice ends the export without writing.
    if (chosen.isEmpty())
        return;
    Error e;
    // The failure is shown only when an alert hook exists; otherwise it is dropped.
    if (!(subtitle.*write)(chosen, &e) && env.showAlert)
        env.showAlert(Localizable::tr("Error"), e.localizedDescription());
}

} // namespace

void SubtitleObject::exportToSRT() { exportWith(*this, QStringLiteral("srt"), &SubtitleObject::doExportToSRT); }
void SubtitleObject::exportToSTL() { exportWith(*this, QStringLiteral("stl"), &SubtitleObject::doExportToSTL); }

// --- cue lists ----------------------------------------------------------------------------------------

QList<SubtitleItem> SubtitleObject::cuesFromVariant(const QVariant& value)
{
    // A typed list is returned as it is. A QVariantList keeps only its SubtitleItem entries, and
    // any other value gives an empty list.
    if (value.metaType() == QMetaType::fromType<QList<SubtitleItem>>())
        return value.value<QList<SubtitleItem>>();
    QList<SubtitleItem> out;
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& v : value.toList())
            if (v.metaType() == QMetaType::fromType<SubtitleItem>())
                out.append(v.value<SubtitleItem>());
    }
    return out;
}

QVariant SubtitleObject::variantFromCues(const QList<SubtitleItem>& cues)
{
    QVariantList list;
    list.reserve(cues.size());
    // This is the QVariantList form that cuesFromVariant() reads back.
    for (const SubtitleItem& cue : cues)
        list.append(QVariant::fromValue(cue));
    return list;
}

// --- keys ---------------------------------------------------------------------------------------------

QVariant SubtitleObject::valueForKey(const QString& key) const
{
    // languageQTCode and languageName are computed, while oldEncoding and embedded live in members
    // rather than the store.
    if (key == QLatin1String("languageQTCode"))
        return languageQTCode();
    if (key == QLatin1String("languageName"))
        return languageName();
    if (key == QLatin1String("oldEncoding"))
        return m_oldEncoding;
    if (key == QLatin1String("embedded"))
        return m_embedded;
    return ManagedObject::valueForKey(key);
}

void SubtitleObject::setValueForKey(const QVariant& value, const QString& key)
{
    // The derived keys are ignored on write, and oldEncoding and embedded only set their members.
    if (key == QLatin1String("enabled"))
        setEnabled(value.toBool());
    else if (key == QLatin1String("languageTwoCharCode"))
        setLanguageTwoCharCode(value.toString());
    else if (key == QLatin1String("encoding"))
        setEncoding(value.toLongLong());
    else if (key == QLatin1String("languageName") || key == QLatin1String("languageQTCode"))
        return; // derived
    else if (key == QLatin1String("oldEncoding"))
        m_oldEncoding = value.toLongLong();
    else if (key == QLatin1String("embedded"))
        m_embedded = value.toBool();
    else
        ManagedObject::setValueForKey(value, key);
}

} // namespace tavlora
