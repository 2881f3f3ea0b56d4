#pragma once
// Sheets: dialogs that belong to one window, block only that window while open, and report how they
// ended to a function instead of a delegate.
//
// A sheet's buttons end it with their "tag" (an integer dynamic property, 0 when absent): connect a
// button's clicked() to closeSheet(button).

#include <QDialog>

#include <functional>

class QAbstractButton;
class QObject;

namespace tavlora::ui {

// Opens sheet modal to its parent's window and returns at once. didEnd runs exactly once, with the code
// the sheet finished with (QDialog::done; Escape ends it with 0); a sheet deleted before it finishes
// never calls it. The sheet stays its owner's: runSheet never deletes it.
void runSheet(QDialog* sheet, std::function<void(int returnCode)> didEnd);

// Ends the sheet holding button with the button's tag. Edits still in progress (a line edit being typed
// in) are committed first, by taking the focus out of the sheet.
void closeSheet(QAbstractButton* button);

// The object's "tag" property as an integer; 0 for none or a null object.
int tagOf(const QObject* object);

} // namespace tavlora::ui
