#pragma once
// Shows files in the desktop's file manager, opens files and web addresses and starts mails, without a
// shell: the freedesktop FileManager1 "ShowItems" call on the session bus, falling back to
// "xdg-open <folder>" with the path as an argument; files go to "xdg-open <absolute path>", web addresses
// (http and https only) to "xdg-open <address>", new mails to "xdg-email <mailto address>".
// Each program gets exactly one argument, which never begins with "-" (an absolute path, or an address
// that starts with its scheme), so nothing handed over can be read as an option.
//
// Thread contract: revealFile() asks the file manager asynchronously and hears its answer on the
// thread of the application object, so without one it goes straight to xdg-open. setHandler() may be
// called from any thread.

#include "platform/core/Error.h"

#include <QString>
#include <QUrl>
#include <functional>

namespace tavlora::desktop {

// Shows the file selected in its folder. An empty path does nothing.
void revealFile(const QString& path);
// Whether url is one openURL opens: valid, with the http or https scheme (QUrl keeps schemes in lower case).
bool isWebAddress(const QUrl& url);
// Opens an http or https address in the user's browser; other addresses are refused with a warning.
void openURL(const QUrl& url);
// Opens a local file in the program the desktop chooses for its type (a help page in the browser). An
// empty path does nothing; a path that names no file is refused with a warning.
void openLocalFile(const QString& path);

// Why a mail could not be handed to the mail program.
inline const QString kDesktopErrorDomain = QStringLiteral("TavloraDesktop");
enum DesktopError {
    MailProgramMissing = 1, // xdg-email is not installed
    MailProgramFailed = 2,  // xdg-email could not be started
    AttachmentMissing = 3,  // the file to attach is no file
};

// A new mail as a mailto address: no recipient (the user fills one in), the subject, the body and, when
// one is given, the attachment as its absolute path in an "attach" field (the field xdg-email itself
// writes for a file to attach). Every character outside the unreserved set is percent-escaped as UTF-8,
// so "&", "=", "#" and "+" in a text cannot end a field or turn into a space; line breaks in the body
// travel as CR LF, as mail addresses want them.
QUrl mailAddress(const QString& subject, const QString& body, const QString& attachment = {});
// Starts that mail in the user's mail program. A null Error once the mail program's hand-off has
// started, else why not (a DesktopError): xdg-email is missing or would not start, or the attachment is
// no file. What the mail program does with the mail afterwards is not heard of.
Error composeMail(const QString& subject, const QString& body, const QString& attachment = {});

// Receives ("reveal", absolute path), ("open", address), ("open-file", absolute path) and ("mail",
// mailto address) in place of the desktop (tests); null restores the desktop. Addresses arrive fully
// percent-encoded. What is refused before the hand-off (a web address that is no http, a missing file)
// never reaches it.
using Handler = std::function<void(const QString& action, const QString& target)>;
void setHandler(Handler handler);

} // namespace tavlora::desktop
