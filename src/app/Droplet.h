#pragma once
// A launcher for one preset and destination: a shell script, made from the bundle's template
// "droplet_script_template.sh", that hands the movie files it is given to the running program through
// its scripting interface (add, choose the preset and destination, queue), and a desktop entry beside it
// that movie files can be dropped on.
//
// The template's placeholders "<<PRESET_NAME>>", "<<DESTINATION_NAME>>" and "<<PROGRAM>>" stand inside
// single-quoted shell words; what replaces them is written so that the shell reads back exactly the name
// given (a quote in a name closes nothing), so a name can never add a command to the script.

#include "platform/core/Error.h"

#include <QString>

namespace tavlora::droplet {

inline const QString kTemplateResource = QStringLiteral("droplet_script_template");
inline const QString kTemplateType = QStringLiteral("sh");

inline const QString kDropletErrorDomain = QStringLiteral("TavloraDroplet");
enum DropletError {
    TemplateMissing = 1, // the bundle has no template, or it cannot be read
    BadName = 2,         // a name with a NUL character, which no shell word can hold
    WriteFailed = 3,
};

// The text inside single quotes that a POSIX shell reads back as text: every "'" becomes "'\''".
QString singleQuotedContent(const QString& text);

// The template with every placeholder replaced (literally, case-sensitively). BadName for a NUL in any
// of the three texts.
Result<QString> scriptText(const QString& templateText, const QString& presetName, const QString& destinationName,
                           const QString& programPath);

// The name the save panel proposes: "<preset> to <destination>.sh", made safe as a file name.
QString proposedFileName(const QString& presetName, const QString& destinationName);

// The saved pair.
struct SavedLauncher {
    QString script;       // the path chosen
    QString desktopEntry; // "<script without its extension>.desktop", or a free name beside it
};

// Reads the template, writes the script at scriptPath atomically (mode 0755) and the desktop entry beside
// it (mode 0755, as desktops want launchers they may start). An entry of that name that is not the one
// this script would get is never replaced: the entry takes a free name beside it. On failure nothing new
// is left behind.
Result<SavedLauncher> saveLauncher(const QString& scriptPath, const QString& presetName,
                                   const QString& destinationName, const QString& programPath);

} // namespace tavlora::droplet
