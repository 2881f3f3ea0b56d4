/*
 * Builds, describes and archives one subtitle cue. initWithLine makes sure the text ends in a line
 * feed, while setLine and the archive decoder store it as given. shownText and description derive
 * display texts from it, and valueForKey serves the sort key. The archive record writes the text,
 * begin time and end time in that order, and the decoder reads them back in the same order.
 */
#include "toolkit/SubtitleItem.h"

#include "platform/archive/Archive.h"
#include "toolkit/StringUtilities.h"

#include <mutex>

namespace tavlora {

std::optional<SubtitleItem> SubtitleItem::initWithLine(const QString& line, quint32 start, quint32 end)
{
    if (line.isEmpty())
        return std::nullopt;
    SubtitleItem item;
    // "Hi" is stored as "Hi\n", and "Hi\n" is stored unchanged.
    item.m_line = line.endsWith(QLatin1Char('\n')) ? line : line + QLatin1Char('\n');
    item.begin_time = start;
    item.end_time = end;
    return item;
}

QString SubtitleItem::shownText() const
{
    return withoutTrailingBlankLines(m_line);
}

QString SubtitleItem::description() const
{
    // The text stored by setLine() may lack the final line feed (or be empty); only a line feed is cut.
    const QString text = m_line.endsWith(QLatin1Char('\n')) ? m_line.chopped(1) : m_line;
    // One arg() call, so a "%2" inside the cue's text is not taken for a placeholder.
    return QStringLiteral("\"%1\", from %2 s to %3 s")
        .arg(text, QString::number(begin_time), QString::number(end_time));
}

QVariant SubtitleItem::valueForKey(const QString& key) const
{
    if (key == QLatin1String("begin_time"))
        return QVariant::fromValue<quint32>(begin_time);
    if (key == QLatin1String("end_time"))
        return QVariant::fromValue<quint32>(end_time);
    if (key == QLatin1String("line"))
        return QVariant(m_line);
    return {};
}

void registerSubtitleItemArchiving()
{
    static std::once_flag once;
    // call_once makes a repeated registration, from any thread, a no-op.
    std::call_once(once, [] {
        archive::registerRecord<SubtitleItem>(
            "SubtitleItem",
            [](const SubtitleItem& item, archive::Encoder& e) {
                e.encodeObject(QVariant(item.line()));
                e.encodeUInt32(item.begin_time);
                e.encodeUInt32(item.end_time);
            },
            [](archive::Decoder& d) -> std::optional<SubtitleItem> {
                SubtitleItem item;
                const QVariant line = d.decodeObject();
                // A text of another type fails the decoder. If decoding had already failed, the
                // code goes on, and the ok() check after both times returns nullopt.
                if (d.ok() && line.typeId() != QMetaType::QString) {
                    d.fail(QStringLiteral("A SubtitleItem's text is not a string"));
                    return std::nullopt;
                }
                item.setLine(line.toString());
                item.begin_time = d.decodeUInt32();
                item.end_time = d.decodeUInt32();
                if (!d.ok())
                    return std::nullopt;
                return item;
            });
    });
}

} // namespace tavlora
