#include "model/PodcastFeed.h"

#include "platform/bundle/Bundle.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

#include <pugixml.hpp>

#include <optional>

namespace tavlora::podcast {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PodcastFeed", text);
}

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

// The row an item keeps: by guid when the item has one, else by its position in the channel.
std::optional<QVariantMap> rowForItem(const pugi::xml_node& item, int index, const QList<QVariantMap>& rows)
{
    const QString guid = textOf(item.child("guid"));
    for (const QVariantMap& row : rows) {
        const QString rowGuid = row.value(QStringLiteral("guid")).toString();
        if (!guid.isEmpty() ? rowGuid == guid
                            : rowGuid.isEmpty() && row.contains(kRowItemIndex) &&
                                  row.value(kRowItemIndex).toInt() == index)
            return row;
    }
    return std::nullopt;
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
        return feedError(FeedTooLarge, tr("The podcast feed is larger than %1 bytes.").arg(kMaxFeedBytes));
    if (!beginsWithXmlDeclaration(text))
        return feedError(FeedNotXml, tr("The podcast feed is not an XML document."));

    // parse_default leaves out parse_doctype: a document type declaration is skipped whole, and an
    // entity it declares stays an unexpanded reference in the text.
    auto feed = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed =
        feed->load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_auto);
    if (!parsed)
        return feedError(FeedMalformed, tr("The podcast feed cannot be read: %1 at byte %2.")
                                            .arg(QString::fromUtf8(parsed.description()))
                                            .arg(qint64(parsed.offset)));
    if (!feed->first_element_by_path("rss/channel"))
        return feedError(FeedNoChannel, tr("The podcast feed has no channel."));
    return FeedDocument(std::move(feed));
}

Result<FeedDocument> feedTemplate()
{
    const QString path = bundle::pathForResource(kFeedFileName);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return feedError(FeedTemplateMissing, tr("The podcast template %1 is missing.").arg(kFeedFileName));
    return parseFeed(file.read(kMaxFeedBytes + 1));
}

QStringList collectKeywords(const pugi::xml_document& feed, QStringList known)
{
    for (const pugi::xpath_node& x : feed.select_nodes("rss/channel/item/itunes:keywords")) {
        for (const QString& part : textOf(x.node()).split(QLatin1Char(','))) {
            const QString keyword = part.trimmed();
            if (!keyword.isEmpty() && !known.contains(keyword))
                known.append(keyword);
        }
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
            if (name == QLatin1String("enclosure"))
                row.insert(name, QUrl::fromPercentEncoding(child.attribute("url").value()));
            else
                row.insert(QString(name).replace(QLatin1Char(':'), QLatin1Char('_')), textOf(child));
        }
        row.insert(kRowItemIndex, index++);
        rows.append(row);
    }
    return rows;
}

void applyItemRows(pugi::xml_document& feed, const QList<QVariantMap>& rows)
{
    static const std::pair<const char*, QLatin1String> kEditable[] = {
        {"title", QLatin1String("title")},
        {"description", QLatin1String("description")},
        {"itunes:keywords", QLatin1String("itunes_keywords")},
    };
    pugi::xml_node channel = feed.first_element_by_path("rss/channel");
    QList<pugi::xml_node> removed;
    int index = 0;
    for (pugi::xml_node item : channel.children("item")) {
        const std::optional<QVariantMap> row = rowForItem(item, index++, rows);
        if (!row) {
            removed.append(item);
            continue;
        }
        for (const auto& [element, key] : kEditable) {
            pugi::xml_node n = item.child(element);
            if (n && row->contains(key))
                setElementText(n, row->value(key).toString());
        }
    }
    for (const pugi::xml_node& item : removed)
        channel.remove_child(item);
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

QString enclosureUrl(const QString& podcastUrl, const QString& fileName)
{
    // The base is typed by the user and may hold escapes already; the tolerant parse keeps a valid
    // escape and escapes what is not. The name is one path segment: everything but the unreserved
    // characters is escaped.
    QString base = QString::fromLatin1(QUrl(podcastUrl, QUrl::TolerantMode).toEncoded());
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

} // namespace tavlora::podcast
