#pragma once
// Sheets: dialogs that belong to one window, block only that window while open, and report how they
// ended to a function instead of a delegate.
//
// A sheet's buttons end it with their "tag" (an integer dynamic property, 0 when absent): connect a
// button's clicked() to closeSheet(button). Message boxes (alerts, questions, confirmations) are made
// and run in one go by runMessageSheet and answer with the index of the button clicked.

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QObject;

namespace tavlora::ui {

// Opens sheet modal to its parent's window and returns at once. didEnd runs exactly once, with the code
// the sheet finished with (QDialog::done; Escape ends it with 0); a sheet deleted before it finishes
// never calls it. The sheet stays its owner's: runSheet never deletes it.
void runSheet(QDialog* sheet, std::function<void(int returnCode)> didEnd);

// runSheet for a sheet made for one question and then thrown away: the sheet deletes itself once it has
// ended, and didEnd runs exactly once, also when the sheet never finishes (its window closed under it).
// finished tells which: true with the code the sheet finished with, the sheet still whole (its fields
// can be read); false with code 0 as the sheet is destroyed, when it must not be touched.
void runSelfDeletingSheet(QDialog* sheet, std::function<void(int returnCode, bool finished)> didEnd);

// Ends the sheet holding button with the button's tag. Edits still in progress (a line edit being typed
// in) are committed first, by taking the focus out of the sheet.
void closeSheet(QAbstractButton* button);

// Which of a sheet's OK and Cancel Return presses.
enum class SheetDefaultButton { OK, Cancel };

// The OK and Cancel buttons of a sheet: named "okButton" and "cancelButton", tagged 1 and 0, and each
// ending the sheet through closeSheet(). The default button (Return) is OK, or Cancel for a sheet whose
// OK must be chosen on purpose; the other one never becomes the default, not even with the focus on it.
void setUpSheetButtons(QPushButton* ok, QPushButton* cancel,
                       SheetDefaultButton defaultButton = SheetDefaultButton::OK);

// The row at the foot of a sheet: Cancel and OK at its right end.
QHBoxLayout* sheetButtonRow(QPushButton* cancel, QPushButton* ok);

// A sheet's text: plain (never read as rich text, whatever it holds) and wrapped to the sheet's width.
QLabel* wrappingLabel(const QString& text, QWidget* parent);

// A sheet's heading: its text as wrappingLabel shows it, in the title font.
QLabel* sheetHeading(const QString& text, QWidget* parent);

// A sheet's quiet note: its text as wrappingLabel shows it, in the palette's placeholder colour.
QLabel* sheetNote(const QString& text, QWidget* parent);

// The object's "tag" property as an integer; 0 for none or a null object.
int tagOf(const QObject* object);

// One button of a message sheet: a text of ours, or one of Qt's standard buttons (which brings its own
// text and role, and stays reachable through QMessageBox::button()).
struct MessageSheetButton {
    QString text;
    // The role of a button with a text. InvalidRole takes it from the button's place: the escape button
    // rejects, else the first button accepts and the others are actions.
    QMessageBox::ButtonRole role = QMessageBox::InvalidRole;
    QMessageBox::StandardButton standard = QMessageBox::NoButton; // set: this standard button, text unused
    QString objectName; // for tests and callers that look the button up
};

// Buttons with these texts, their roles taken from their places.
QList<MessageSheetButton> messageSheetButtons(const QStringList& texts);

struct MessageSheet {
    QMessageBox::Icon icon = QMessageBox::Warning;
    QString text;
    QString informative;
    QList<MessageSheetButton> buttons;
    // The button Return presses; outside the list (-1): the box picks one as a plain dialog does.
    int defaultIndex = 0;
    // The button Escape and the box's close button press; outside the list (-1): Qt's choice, the only
    // button or the one with a rejecting role.
    int escapeIndex = -1;
};

// A message box as a sheet on window: window-modal, deleted once answered. answer, when given,
// gets the index of the button clicked, or escapeIndex when the box ended without one; it never runs
// when the box goes with its window before an answer. Returns the open box, for callers that name it
// or keep it.
QMessageBox* runMessageSheet(QWidget* window, const MessageSheet& sheet, std::function<void(int button)> answer = {});

} // namespace tavlora::ui
