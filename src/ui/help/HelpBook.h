#pragma once
// The help: a small book of HTML pages in the resources' help/ folder (index.html and one page per
// pane of the main window, named after the pane's help anchor), opened in the desktop's browser as local
// files. Also the recommendation mail ("tell a friend"), which leaves the mail program to the desktop.
//
// Thread contract: main thread.

#include "platform/core/Error.h"

#include <QString>

namespace tavlora::ui {

// The page of anchor: help/<anchor>.html of the resources, for an anchor of lower-case letters and
// underscores whose page is there; otherwise the index page. A null string when even that is missing (a
// broken installation).
QString helpPagePath(const QString& anchor);

// Opens the page of anchor (the index for an empty or unknown one) through the desktop; a missing help
// book is a warning in the log.
void openHelpAnchor(const QString& anchor);
void showHelpIndex();

// The recommendation mail's texts, translated: a subject, and a body that recommends the program with
// its web address.
struct RecommendationMail {
    QString subject;
    QString body;
};
RecommendationMail recommendationMail();
// Starts the recommendation mail, with no recipient (the user fills one in), in the user's mail program.
// A null Error once it is handed over, else why not, for the window to show.
Error tellAFriend();

} // namespace tavlora::ui
