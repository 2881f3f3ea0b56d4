#pragma once
// The sheet that shows a preset or destination that came from outside (an exchange file, a link) before
// it is stored: its name in the question, and everything it would do (a destination's folder or server,
// a preset's settings or whole ffmpeg argument list) in full, in a read-only, selectable, monospaced text
// that wraps and scrolls, so nothing is cut off. "Import" (tag 1) stores it; "Cancel" (tag 0) is the
// default button, so Return and Escape both decline.
//
// Thread contract: main thread.

#include "app/UserInterface.h"

#include <QDialog>

#include <functional>

class QLabel;
class QTextEdit;
class QPushButton;

namespace tavlora::ui {

// "Import the preset “name”?" or "Import the destination “name”?", the name as shownText()
// writes it; for a row that came with a link, "Would you like to import the preset "name" downloaded from
// the internet?" (or the destination). The name is the one the row will get (exchange::importedRowName).
QString importConfirmationQuestion(const UserInterface::ImportConfirmation& confirmation);
// The summary as the sheet lays it out: a word joiner after every hyphen, so a wrapped line never ends
// in the hyphen of an option ("-b:v") or of a name; and back, as a copied selection gives it.
QString summaryForDisplay(const QString& summary);
QString summaryFromDisplay(const QString& shown);

class ImportConfirmSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kImportTag = 1;
    static constexpr int kCancelTag = 0;

    explicit ImportConfirmSheet(const UserInterface::ImportConfirmation& confirmation, QWidget* parent = nullptr);

    QLabel* questionLabel() const { return m_question; }
    // Shows summaryForDisplay(); copying from it gives the summary as it came.
    QTextEdit* summaryView() const { return m_summary; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_question;
    QTextEdit* m_summary;
    QPushButton* m_import;
    QPushButton* m_cancel;
};

// Opens the sheet window-modal on window and returns it at once; it deletes itself when it has ended.
// done runs once: true when the user chose Import.
QDialog* runImportConfirmSheet(QWidget* window, const UserInterface::ImportConfirmation& confirmation,
                               std::function<void(bool store)> done);

} // namespace tavlora::ui
