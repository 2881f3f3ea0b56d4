#pragma once
// Text from outside the program (a file's name, a value from a file someone sent) made safe to show.

#include <QString>

namespace tavlora {

// The text as a message or a question shows it: control characters, format characters (the marks that
// turn text direction around among them) and line and paragraph separators are written out ("\n",
// "[U+202E]", "[U+2028]"), so the text can neither add lines of its own to what shows it nor make it
// read backwards. Nothing is cut short.
QString shownText(const QString& text);

} // namespace tavlora
