#pragma once
// The sheet that names a new destination, on the destinations window. OK (tag 1) needs a name with more
// than blanks in it and hands it on without the blanks around it; Cancel (tag 0), Escape and closing end
// it without a name. The destination itself is made by the controller.
//
// Thread contract: main thread.

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace tavlora::ui {

// Whether a typed name may name a destination: anything but blanks.
bool isUsableDestinationName(const QString& name);

class AddDestinationSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    explicit AddDestinationSheet(QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString enteredName() const; // without the blanks around it

    // OK is refused (the sheet stays open) while the name is blank.
    void done(int code) override;

private:
    QLineEdit* m_name;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Opens the sheet window-modal on window and returns it at once; it deletes itself when it has ended.
// done runs once, with the return code and the entered name.
QDialog* runAddDestinationSheet(QWidget* window, std::function<void(int returnCode, const QString& name)> done);

} // namespace tavlora::ui
