/*
 * Implements a chapter's start-time accessors over the stored "startTime" value, which MediaItem's
 * chapter time helpers read and write, along with the derived keys and ordering across time
 * scales. It also handles chapter text files: chapterFileText writes the pair form. To read a
 * file, decodeChapterFileBytes first turns bytes into text, then entriesFromChapterFileText splits
 * it into lines. That function uses keyLine to sort out the pair form's lines and
 * millisecondsFromTimeText for every time.
 */
#include "model/ChapterObject.h"

#include "model/MediaItem.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

const QString kStartTimeKey = QStringLiteral("startTime");

// Up to maxDigits ASCII digits and nothing else.
std::optional<qint64> digitsValue(QStringView s, int maxDigits)
{
    // The digit cap keeps the result far inside qint64. An empty or too long view is refused
    // before any character is looked at.
    if (s.isEmpty() || s.size() > maxDigits)
        return std::nullopt;
    qint64 v = 0;
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// "CHAPTERnn=" (a time line) or "CHAPTERnnNAME=" (a title line); the rest after the first "=" is the value.
struct KeyLine {
    QString number;
    bool isName = false;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& line)
{
    // Built once, because the object is static. The match is anchored at the line's start and
    // ignores case, so "chapter01name=" counts as a title line.
    static const QRegularExpression re(QStringLiteral("^CHAPTER([0-9]+)(NAME)?="),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    // Leading zeros do not make another chapter: CHAPTER7 and CHAPTER07 are the same one.
    QString number = m.captured(1);
    // At least one digit is kept, so "000" becomes "0" rather than an empty number.
    while (number.size() > 1 && number.startsWith(u'0'))
        number.remove(0, 1);
    // The value starts right after the matched "=", so any later "=" characters stay in the value.
    return KeyLine{number, m.capturedLength(2) > 0, line.mid(m.capturedEnd(0))};
}

} // namespace

MediaItem* ChapterObject::mediaItem() const { return relatedObject<MediaItem>(QStringLiteral("mediaItem")); }

bool ChapterObject::hasStartTime() const
{
    qint64 value = 0;
    qint32 scale = 0;
    // True only when the stored value decodes into a time. The value and scale themselves are
    // thrown away.
    return MediaItem::chapterStartTime(ManagedObject::valueForKey(kStartTimeKey), &value, &scale);
}

MovieTime ChapterObject::startTime() const
{
    qint64 value = 0;
    qint32 scale = 0;
    if (!MediaItem::chapterStartTime(ManagedObject::valueForKey(kStartTimeKey), &value, &scale))
        return MovieTime::zero();
    return {value, scale};
}

void ChapterObject::setStartTime(MovieTime time)
{
    setValueForKey(MediaItem::chapterStartTimeValue(time.value, time.scale), kStartTimeKey);
}

qint64 ChapterObject::startTimeInMilliseconds() const
{
    const MovieTime t = startTime();
    // A zero or negative scale would divide by zero or flip the sign, so it is answered as 0.
    if (t.scale <= 0)
        return 0;
    // The product is formed in long double so that value*1000 cannot overflow qint64. Example:
    // value 45000 in scale 90000 gives 45000*1000/90000 = 500 ms.
    return qint64(std::llround(double((long double)t.value * 1000.0L / t.scale)));
}

QVariant ChapterObject::valueForKey(const QString& key) const
{
    // Only these three keys are derived here. Every other key is read from the stored attributes.
    if (key == QLatin1String("startTimeAsNumber"))
        return startTimeAsNumber();
    if (key == QLatin1String("startTimeInSeconds"))
        return startTimeInSeconds();
    if (key == QLatin1String("startTimeInMilliseconds"))
        return startTimeInMilliseconds();
    return ManagedObject::valueForKey(key);
}

bool ChapterObject::startsBefore(const ChapterObject* a, const ChapterObject* b)
{
    // MovieTime::compare orders by instant across scales. A chapter without a start time compares
    // as the zero time.
    return a->startTime().compare(b->startTime()) < 0;
}

QList<ChapterObject*> ChapterObject::sortedByStartTime(QList<ChapterObject*> chapters)
{
    // stable_sort keeps the given order among chapters that start at the same instant.
    std::stable_sort(chapters.begin(), chapters.end(), &ChapterObject::startsBefore);
    return chapters;
}

// --- chapter text files -------------------------------------------------------------------------------

std::optional<qint64> ChapterObject::millisecondsFromTimeText(QStringView text)
{
    // The full form only: a time cut short (a file cut in the middle of its last line) must not pass for
    // an earlier time.
    text = text.trimmed();
    // Exactly three colon-separated parts are needed, so "mm:ss.mmm" or an extra field is refused.
    const auto parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    const qsizetype dot = parts[2].indexOf(u'.');
    // The seconds part must be "ss.mmm": six characters with the dot at index 2. Minutes take two
    // characters, and hours take at least two.
    if (dot != 2 || parts[2].size() != 6 || parts[1].size() != 2 || parts[0].size() < 2)
        return std::nullopt;
    // Hours stay well inside what the time texts can show (under 1000 hours).
    const auto h = digitsValue(parts[0], 3);
    const auto m = digitsValue(parts[1], 2);
    const auto s = digitsValue(parts[2].left(2), 2);
    const auto ms = digitsValue(parts[2].mid(3), 3);
    if (!h || !m || !s || !ms || *m >= 60 || *s >= 60)
        return std::nullopt;
    // Example: "01:02:03.456" gives ((1*60+2)*60+3)*1000+456 = 3723456.
    return ((*h * 60 + *m) * 60 + *s) * 1000 + *ms;
}

QString ChapterObject::chapterFileText(const QList<ChapterFileEntry>& entries)
{
    QString out;
    int n = 0;
    for (const ChapterFileEntry& e : entries) {
        ++n;
        // A line break inside a title would end its line and break the file for every reader.
        QString title = e.title;
        // "\r\n" is replaced first, so a Windows line end becomes one space, not two.
        title.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        title.replace(u'\n', u' ').replace(u'\r', u' ').replace(QChar(0x2028), u' ').replace(QChar(0x2029), u' ');
        // Numbers start at 1 and are padded to two digits. The 100th chapter simply writes "100".
        const QString number = QString::number(n).rightJustified(2, u'0');
        out += QStringLiteral("CHAPTER") + number + u'=' + hrsMinSecMillisecString(double(e.milliseconds) / 1000.0)
            + u'\n';
        out += QStringLiteral("CHAPTER") + number + QStringLiteral("NAME=") + title + u'\n';
    }
    return out;
}

QList<ChapterFileEntry> ChapterObject::entriesFromChapterFileText(const QString& text, int* skipped)
{
    int bad = 0;
    QList<ChapterFileEntry> out;
    const QStringList lines = componentsSeparatedByLineSeparators(text);

    const auto firstLine = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return !l.trimmed().isEmpty();
    });
    // The form is chosen from the first non-blank line alone. In the pair form, plain-list lines
    // do not match keyLine and are counted as skipped. In the plain form, pair lines fail the
    // leading time check and are skipped too.
    const bool pairForm = firstLine != lines.end() && keyLine(*firstLine).has_value();

    if (pairForm) {
        struct Pending {
            QString number;
            std::optional<qint64> ms;
        };
        QList<Pending> times;
        QHash<QString, QString> titles;
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            const auto key = keyLine(line);
            if (!key) {
                ++bad;
                continue;
            }
            if (key->isName) {
                // The first title line for a number wins. Later duplicates are dropped without
                // being counted as skipped.
                if (!titles.contains(key->number))
                    titles.insert(key->number, key->value);
            } else {
                // Times keep file order, and a repeated number gives one entry per time line, each
                // with the same title. A bad time is kept here and counted only in the loop below.
                times.append({key->number, millisecondsFromTimeText(key->value)});
            }
        }
        for (const Pending& p : std::as_const(times)) {
            if (!p.ms) {
                ++bad;
                continue;
            }
            // A time with no title line of its number gets an empty title.
            out.append({titles.value(p.number), *p.ms});
        }
    } else {
        for (const QString& line : lines) {
            if (line.trimmed().isEmpty())
                continue;
            // The time must fill the first twelve characters, so only two-digit hours are read in
            // this form. Index 12 is the separator, and the title starts at index 13, which leaves
            // it empty for a line of exactly twelve characters.
            const auto ms = line.size() >= 12 ? millisecondsFromTimeText(QStringView(line).left(12)) : std::nullopt;
            if (!ms) {
                ++bad;
                continue;
            }
            out.append({line.mid(13), *ms});
        }
    }
    // The count is written even when it is zero.
    if (skipped)
        *skipped = bad;
    return out;
}

QString ChapterObject::decodeChapterFileBytes(const QByteArray& bytes)
{
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        const QString text = decoder.decode(bytes);
        // If the decoder hits invalid input for the byte-order mark's encoding, the next decoder
        // is tried.
        if (!decoder.hasError())
            return text;
    }
    {
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    // The decoder is made from the codec name, and isValid() reports whether Qt can handle that
    // name. When it cannot, or decoding fails, Latin-1 is used, which maps every byte to a
    // character and so always gives text.
    QStringDecoder windows(QStringLiteral("windows-1252").toLatin1().constData());
    if (windows.isValid()) {
        const QString text = windows.decode(bytes);
        if (!windows.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
}

} // namespace tavlora
