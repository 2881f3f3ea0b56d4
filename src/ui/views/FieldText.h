#pragma once
// Showing a stored value in a text field that the user also types into: the store's value replaces the
// field's text whenever it changes, except while the user is in the middle of an edit there (the field
// has the focus and holds a change not yet committed), whose typing must not be thrown away. Afterwards
// the field counts as unmodified, so a later focus change commits nothing.
//
// Thread contract: main thread only.

class QLineEdit;
class QPlainTextEdit;
class QString;

namespace tavlora::ui {

void showText(QLineEdit* edit, const QString& text);
void showText(QPlainTextEdit* edit, const QString& text);

} // namespace tavlora::ui
