#pragma once
// A launcher for one preset and destination: a shell script, made from the bundle's template
// "droplet_script_template.sh", that hands the movie files it is given to the running program through
// its scripting interface (add, choose the preset and destination, queue), and a desktop entry beside it
// that movie files can be dropped on.
//
// The template's placeholders stand inside single-quoted shell words: "<<PRESET_NAME>>",
// "<<DESTINATION_NAME>>" (for the script's messages), "<<PRESET_UUID>>", "<<DESTINATION_UUID>>" (what the
// script asks for, so a renamed row or another of the same name cannot take its place) and "<<PROGRAM>>".
// What replaces them is written so that the shell reads back exactly the text given (a quote in a name
// closes nothing), so a name can never add a command to the script.

#include "platform/core/Error.h"

#include <QString>

namespace tavlora::droplet {

inline const QString kTemplateResource = QStringLiteral("droplet_script_template");
inline const QString kTemplateType = QStringLiteral("sh");

inline const QString kDropletErrorDomain = QStringLiteral("TavloraDroplet");
enum DropletError {
    TemplateMissing = 1, // the bundle has no template, or it cannot be read
    BadName = 2,         // a text with a NUL character, which no shell word can hold
    WriteFailed = 3,     // the script or its desktop entry could not be written
};

// The rows the launcher is for.
struct LauncherRows {
    QString presetName, presetUuid;
    QString destinationName, destinationUuid;
};

// The template's text from the bundle.
Result<QString> templateText();

// The text inside single quotes that a POSIX shell reads back as text: every "'" becomes "'\''".
QString singleQuotedContent(const QString& text);

// The template with every placeholder replaced in one pass (literally, case-sensitively: a name that reads
// like a placeholder stays a name). BadName for a NUL in any text.
Result<QString> scriptText(const QString& templateText, const LauncherRows& rows, const QString& programPath);

// The name the save panel proposes: "<preset> to <destination>.sh", made safe as a file name.
QString proposedFileName(const QString& presetName, const QString& destinationName);

// The saved pair.
struct SavedLauncher {
    QString script;       // the path chosen, made absolute
    QString desktopEntry; // "<script without its extension>.desktop", or a free name beside it
};

// Writes the desktop entry beside scriptPath, then the script there (atomically, mode 0755; desktops want
// launchers they may start to be executable). An entry of that name that starts another program is never
// replaced: the launcher's takes a free name beside it; one that starts this script is replaced. When the
// entry cannot be written the script is not touched; when the script cannot be written a new entry is
// removed again. Errors name the file and the reason.
Result<SavedLauncher> saveLauncher(const QString& templateText, const QString& scriptPath, const LauncherRows& rows,
                                   const QString& programPath);

} // namespace tavlora::droplet
