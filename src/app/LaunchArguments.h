#pragma once
// What a launch of the program is asked to open. The desktop starts the program through its entry's
// "%U" with URIs: "file:" URIs for files, and addresses in the program's own "tavlora" scheme (links
// opened in a browser or a mail). A file URI becomes its local path; an address stays exactly as it came
// (it is no path and is never made absolute); anything else is a path as given on a command line.
//
// Thread contract: plain functions, any thread.

#include <QString>
#include <QStringList>

namespace tavlora::arguments {

// Whether the argument is an address of the "tavlora" scheme ("tavlora:" in any case).
bool isAddress(const QString& argument);

// The argument as the program opens it: the local path of a "file:" URI (percent escapes undone), the
// argument itself otherwise. A "file:" URI of another machine or without a path names nothing here and
// gives an empty string.
QString fromLaunchArgument(const QString& argument);

// The launch's arguments, each read by fromLaunchArgument, parted into the files to import and the
// addresses for the controller's address handler, each in their order. Empty ones are left out.
struct OpenRequests {
    QStringList files;
    QStringList addresses;
};
OpenRequests openRequests(const QStringList& arguments);

} // namespace tavlora::arguments
