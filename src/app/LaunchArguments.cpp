/*
 * Sorts launch arguments into local file paths and "tavlora:" addresses: "file:" URIs become local
 * paths, remote or pathless ones are dropped, and everything else passes through unchanged.
 */
#include "app/LaunchArguments.h"

#include <QUrl>

namespace tavlora::arguments {

namespace {
bool hasScheme(const QString& argument, QLatin1String scheme)
{
    // The size test keeps at() in range. The colon must come straight after the scheme's name, so
    // "filename" is no "file:" URI.
    return argument.size() > scheme.size() && argument.at(scheme.size()) == QLatin1Char(':')
           && argument.startsWith(scheme, Qt::CaseInsensitive);
}
} // namespace

bool isAddress(const QString& argument)
{
    return hasScheme(argument, QLatin1String("tavlora"));
}

QString fromLaunchArgument(const QString& argument)
{
    if (!hasScheme(argument, QLatin1String("file")))
        return argument;
    QUrl url(argument);
    const QString host = url.host();
    // Another machine's file is not one this program can open by its path.
    if (!url.isValid() || !(host.isEmpty() || host == QLatin1String("localhost")) || url.path().isEmpty())
        return {};
    url.setHost(QString());
    return url.toLocalFile();
}

OpenRequests openRequests(const QStringList& arguments)
{
    OpenRequests requests;
    for (const QString& argument : arguments) {
        const QString opened = fromLaunchArgument(argument);
        if (opened.isEmpty())
            continue;
        (isAddress(opened) ? requests.addresses : requests.files) << opened;
    }
    return requests;
}

} // namespace tavlora::arguments
