#pragma once
// Desktop entry files ("<name>.desktop"): how the desktop lists a program, what it runs to start it and
// which file types and address schemes it hands to it. The text is made here from plain values, so
// nothing a value holds (a line break, a quote, a "$" or "%" in a path) can add a key, break the Exec line
// into other arguments or reach a shell: string values are escaped as the format wants ("\\", "\n",
// "\t", "\r", "\s" for blanks at either end), list values also escape ";", and every Exec argument is
// quoted by quoteExecArgument().
//
// The text is valid for desktop-file-validate (the format's version 1.4). "Single main window" is
// written as GNOME's "X-GNOME-SingleWindow" key: its newer standard name is refused by checkers that know
// only version 1.4.
//
// Thread contract: plain functions, any thread.

#include "platform/core/Error.h"

#include <QString>
#include <QStringList>

namespace tavlora::desktop {

// Why an entry was not written (domain kDesktopErrorDomain of Desktop.h).
enum DesktopEntryError {
    EntryRefused = 10,    // a file name that is not a plain "<name>.desktop", or an entry without a name
                          // or program, or with control characters in its values
    EntryNotWritten = 11, // the folder could not be made or the file not written
};

struct DesktopEntry {              // Type=Application
    QString name, genericName, comment, icon;
    QStringList exec;              // the program and its fixed arguments, each quoted by desktopEntryText
    QString fieldCode;             // appended unquoted after exec: "%U", "%F" or empty (also "%f", "%u",
                                   // "%i", "%c", "%k"; any other text is left out)
    QStringList mimeTypes, categories;
    bool terminal = false, noDisplay = false, singleMainWindow = false;
};

// One argument of an Exec line as it is written into the file: quoted in double quotes when it holds a
// blank or one of the characters the shell would read ("'\><~|&;$*?#()` and line breaks) or is empty,
// with '"', '`', '$' and '\' escaped inside the quotes; every "%" doubled, so no field code can be
// formed; and then escaped as a string value ('\' doubled, line breaks and tabs as "\n", "\r", "\t").
// (GLib's launcher looks for the program before it undoes the doubling: it cannot start a program whose
// path holds a "%".)
QString quoteExecArgument(const QString& argument);

// The value of the entry's Exec key as desktopEntryText writes it (without "Exec="): every exec argument
// quoted by quoteExecArgument, then the field code when it is one of the known ones, joined by blanks.
QString execLine(const DesktopEntry& entry);

// The whole file: a "[Desktop Entry]" group of Type=Application with the entry's values. Empty optional
// values are left out; control characters other than line breaks and tabs cannot be written in the
// format and are dropped (writeDesktopEntry refuses entries that hold them).
QString desktopEntryText(const DesktopEntry& entry);

// Where the user's own entries go: $XDG_DATA_HOME/applications, or ~/.local/share/applications when
// XDG_DATA_HOME is unset or not an absolute path.
QString userApplicationsDir();

// Writes fileName (e.g. "tavlora.desktop") into folder, which is made when missing, atomically (a reader
// sees the old file or the new one) with mode 0644, or 0755 when executable (desktops ask before running
// an entry on the desktop that is not). Refuses (EntryRefused) a name with "/" or not ending ".desktop",
// and an entry without a name or program or with control characters other than line breaks and tabs in
// its values. Answers the file's path.
Result<QString> writeDesktopEntry(const QString& folder, const QString& fileName, const DesktopEntry& entry,
                                  bool executable = false);

} // namespace tavlora::desktop
