#include "model/PodcastFeed.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "toolkit/StringUtilities.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <pugixml.hpp>

namespace tavlora::podcast {

namespace {

Error feedError(PodcastError code, const QString& message)
{
    return Error(kPodcastErrorDomain, code, message);
}

QString textOf(const pugi::xml_node& node)
{
    return QString::fromUtf8(node.text().get());
}

// A downloaded feed must announce itself as XML before anything is parsed.
bool beginsWithXmlDeclaration(const QByteArray& text)
{
    qsizetype i = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return text.mid(i, 5) == "<?xml";
}

// Replaces the element's content with text, unless it already reads so (a CDATA section that says the
// same is left as it is).
void setElementText(pugi::xml_node element, const QString& text)
{
    if (textOf(element) == text)
        return;
    while (element.first_child())
        element.remove_child(element.first_child());
    if (!text.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
}

// Ties each item of the channel to at most one row and each row to at most one item: first by guid and
// position together (for an item without a guid, by position alone), then, for items with a guid, the
// rows of that guid left over, in order. The first pass keeps two items that share a guid apart when the
// sheet dropped one of them; the second ties rows that carry no position.
QList<const QVariantMap*> rowsForItems(const QList<pugi::xml_node>& items, const QList<QVariantMap>& rows)
{
    QHash<std::pair<QString, int>, qsizetype> byGuidAndIndex;
    QHash<QString, QList<qsizetype>> byGuid;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString guid = rows[r].value(QStringLiteral("guid")).toString();
        if (rows[r].contains(kRowItemIndex)) {
            const std::pair key{guid, rows[r].value(kRowItemIndex).toInt()};
            if (!byGuidAndIndex.contains(key))
                byGuidAndIndex.insert(key, r);
        }
        if (!guid.isEmpty())
            byGuid[guid].append(r);
    }

    QList<const QVariantMap*> tied(items.size(), nullptr);
    QList<bool> used(rows.size(), false);
    QStringList guids;
    for (qsizetype i = 0; i < items.size(); ++i) {
        guids.append(textOf(items[i].child("guid")));
        const auto it = byGuidAndIndex.constFind(std::pair{guids[i], int(i)});
        if (it != byGuidAndIndex.cend()) {
            tied[i] = &rows[*it];
            used[*it] = true;
        }
    }
    QHash<QString, qsizetype> nextOfGuid;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (tied[i] || guids[i].isEmpty())
            continue;
        const auto candidates = byGuid.constFind(guids[i]);
        if (candidates == byGuid.cend())
            continue;
        qsizetype& next = nextOfGuid[guids[i]];
        while (next < candidates->size() && used[candidates->at(next)])
            ++next;
        if (next < candidates->size()) {
            tied[i] = &rows[candidates->at(next)];
            used[candidates->at(next++)] = true;
        }
    }
    return tied;
}

struct ByteArrayWriter : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override
    {
        bytes.append(static_cast<const char*>(data), qsizetype(size));
    }
};

} // namespace

Result<FeedDocument> parseFeed(const QByteArray& text)
{
    if (text.size() > kMaxFeedBytes)
        return feedError(FeedTooLarge, Localizable::tr("The podcast feed is larger than %1 bytes.").arg(kMaxFeedBytes));
    if (!beginsWithXmlDeclaration(text))
        return feedError(FeedNotXml, Localizable::tr("The podcast feed is not an XML document."));

    // Without parse_doctype a document type declaration is skipped whole, and an entity it declares
    // stays an unexpanded reference in the text. Processing instructions and comments are kept so that
    // writing the feed back loses nothing its author put there.
    auto feed = std::make_shared<pugi::xml_document>();
    const unsigned options = pugi::parse_default | pugi::parse_pi | pugi::parse_comments;
    const pugi::xml_parse_result parsed =
        feed->load_buffer(text.constData(), size_t(text.size()), options, pugi::encoding_auto);
    if (!parsed)
        return feedError(FeedMalformed, Localizable::tr("The podcast feed cannot be read: %1 at byte %2.")
                                            .arg(QString::fromUtf8(parsed.description()))
                                            .arg(qint64(parsed.offset)));
    if (!feed->first_element_by_path("rss/channel"))
        return feedError(FeedNoChannel, Localizable::tr("The podcast feed has no channel."));
    return FeedDocument(std::move(feed));
}

Result<FeedDocument> feedTemplate()
{
    const QString path = bundle::pathForResource(kFeedFileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return feedError(FeedTemplateMissing, Localizable::tr("The podcast template %1 is missing.").arg(kFeedFileName));
    return parseFeed(file.read(kMaxFeedBytes + 1));
}

QStringList collectKeywords(const pugi::xml_document& feed, QStringList known)
{
    for (const pugi::xpath_node& x : feed.select_nodes("rss/channel/item/itunes:keywords")) {
        for (const QString& keyword : keywordsSeparatedByCommas(textOf(x.node())))
            if (!known.contains(keyword))
                known.append(keyword);
    }
    return known;
}

QList<QVariantMap> itemRows(const pugi::xml_document& feed)
{
    QList<QVariantMap> rows;
    int index = 0;
    for (pugi::xml_node item : feed.first_element_by_path("rss/channel").children("item")) {
        QVariantMap row;
        for (pugi::xml_node child : item.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const QString name = QString::fromUtf8(child.name());
            if (name == QLatin1String("enclosure")) {
                const char* address = child.attribute("url").value();
                row.insert(name, QUrl::fromPercentEncoding(address));
                row.insert(kRowEnclosureAddress, QString::fromUtf8(address));
            } else {
                row.insert(QString(name).replace(QLatin1Char(':'), QLatin1Char('_')), textOf(child));
            }
        }
        row.insert(kRowItemIndex, index++);
        rows.append(row);
    }
    return rows;
}

void applyItemRows(pugi::xml_document& feed, const QList<QVariantMap>& shownRows,
                   const QList<QVariantMap>& editedRows)
{
    static const std::pair<const char*, QLatin1String> kEditable[] = {
        {"title", QLatin1String("title")},
        {"description", QLatin1String("description")},
        {"itunes:keywords", QLatin1String("itunes_keywords")},
    };
    pugi::xml_node channel = feed.first_element_by_path("rss/channel");
    QList<pugi::xml_node> items;
    for (pugi::xml_node item : channel.children("item"))
        items.append(item);
    const QList<const QVariantMap*> shown = rowsForItems(items, shownRows);
    const QList<const QVariantMap*> edited = rowsForItems(items, editedRows);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!edited[i]) {
            if (shown[i])
                channel.remove_child(items[i]);
            continue;
        }
        for (const auto& [element, key] : kEditable) {
            pugi::xml_node n = items[i].child(element);
            if (n && edited[i]->contains(key))
                setElementText(n, edited[i]->value(key).toString());
        }
    }
}

QByteArray feedBytes(const pugi::xml_document& feed)
{
    // Our own declaration, so the file always names its encoding; one the document may carry is skipped.
    ByteArrayWriter out;
    out.bytes = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    for (pugi::xml_node node : feed.children())
        if (node.type() != pugi::node_declaration)
            node.print(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.bytes;
}

QString webAddress(const QString& typed)
{
    // The tolerant parse keeps a valid escape and escapes what is not allowed; what it cannot make an
    // address of (a blank in the host, a bad port) leaves the address invalid.
    const QUrl url(typed, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return {};
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty())
        return {};
    return QString::fromLatin1(url.toEncoded());
}

QString enclosureUrl(const QString& podcastUrl, const QString& fileName)
{
    QString base = webAddress(podcastUrl);
    if (base.isEmpty())
        return {};
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

} // namespace tavlora::podcast
