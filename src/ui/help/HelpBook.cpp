/*
 * Turns a help anchor into the path of a page under the bundle's help folder and opens it through
 * the desktop, and builds the translated recommendation mail and hands it to the mail program.
 * openHelpAnchor resolves its page through helpPagePath, which looks pages up with pagePath;
 * showHelpIndex passes an empty anchor to reach the index.
 */
#include "ui/help/HelpBook.h"

#include "platform/bundle/Bundle.h"
#include "platform/core/Localizable.h"
#include "platform/desktop/Desktop.h"
#include "ui/help/ProductInfo.h"

#include <QRegularExpression>
#include <QtDebug>

namespace tavlora::ui {

namespace {

const QString kIndexPage = QStringLiteral("index");

QString pagePath(const QString& page)
{
    return bundle::pathForResource(QStringLiteral("help/") + page, QStringLiteral("html"));
}

} // namespace

QString helpPagePath(const QString& anchor)
{
    // Only a plain name is looked up, so an anchor is never turned into a path out of the book or into
    // another kind of file.
    static const QRegularExpression plainName(QStringLiteral("^[a-z_]+$"));
    // The pattern needs at least one character, so an empty anchor (showHelpIndex), "Tracks" or
    // "../x" falls through to the index.
    if (plainName.match(anchor).hasMatch())
        if (const QString path = pagePath(anchor); !path.isEmpty())
            return path;
    // The index can be missing too, giving the empty path that openHelpAnchor checks for.
    return pagePath(kIndexPage);
}

void openHelpAnchor(const QString& anchor)
{
    const QString path = helpPagePath(anchor);
    if (path.isEmpty()) {
        qWarning("The help pages are missing from %s", qUtf8Printable(bundle::resourcesDir()));
        return;
    }
    desktop::openLocalFile(path);
}

void showHelpIndex()
{
    openHelpAnchor(QString());
}

RecommendationMail recommendationMail()
{
    // The arg call fills %1 in the translated body only, so each translation must keep that
    // placeholder.
    return {Localizable::tr("Tavlora. Your movies for the road."),
            Localizable::tr("Hi,\n\n"
                            "I have been using Tavlora to turn my movies into files for my phone, my tablet and "
                            "the web. It adds subtitles, chapters and artwork, and delivers the results to a "
                            "folder, a server, YouTube or a podcast feed.\n\n"
                            "I think you would like it too. You can find it at %1")
                .arg(product::webSiteAddress())};
}

Error tellAFriend()
{
    const RecommendationMail mail = recommendationMail();
    return desktop::composeMail(mail.subject, mail.body);
}

} // namespace tavlora::ui
