#pragma once
// Telling the user that something finished while they look elsewhere: a desktop notification through
// the freedesktop notification service on the session bus, and an event sound from the desktop's sound
// theme (libcanberra, freedesktop sound names such as "complete" and "dialog-error"). Both are best
// effort: without a session bus, a notification service or a sound device nothing happens, nothing
// blocks and at most one debug line is written.
//
// Thread contract: callable from any thread. The notification is sent from the application object's
// thread (queued to it), whose event loop hears the service's answer; sounds play on a thread of this
// layer's own, stopped when the program ends.

#include <QString>
#include <functional>

namespace tavlora::notify {

// Shows a notification with a title and a body text (plain text: markup characters are escaped), from
// the application "Tavlora". Returns at once; the service is asked asynchronously.
void showNotification(const QString& title, const QString& body);

// Plays a sound of the theme by its freedesktop event name. Returns at once.
void playSound(const QString& eventName);

// The freedesktop names for the sounds the program plays.
inline const QString kSoundComplete = QStringLiteral("complete");
inline const QString kSoundError = QStringLiteral("dialog-error");

// Receives ("notification", title, body) and ("sound", name, {}) in place of the desktop (tests); null
// restores the desktop.
using Handler = std::function<void(const QString& kind, const QString& first, const QString& second)>;
void setHandler(Handler handler);

} // namespace tavlora::notify
