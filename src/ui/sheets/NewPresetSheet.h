#pragma once
// The sheet that starts a new preset, on the presets window: a name and the export component the preset
// is made for. OK (tag 1) needs a name with more than blanks in it and a component; the name goes on
// without the blanks around it. Cancel (tag 0), Escape and closing end it without making anything.
//
// Thread contract: main thread.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavlora::ui {

// Whether OK may end the sheet: a name that is not blank and one of the components chosen.
bool newPresetIsComplete(const QString& name, int componentIndex, int componentCount);

class NewPresetSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    explicit NewPresetSheet(const QStringList& componentNames, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* componentPopUp() const { return m_components; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    QString enteredName() const; // without the blanks around it
    int componentIndex() const;  // -1 without components

    // OK is refused (the sheet stays open) while the name is blank or no component is chosen.
    void done(int code) override;

private:
    void updateOK();

    QLineEdit* m_name;
    QComboBox* m_components;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Opens the sheet window-modal on window and returns it at once; it deletes itself when it has ended.
// done runs once, with the return code, the chosen component's index and the entered name.
QDialog* runNewPresetSheet(QWidget* window, const QStringList& componentNames,
                           std::function<void(int returnCode, int componentIndex, const QString& name)> done);

} // namespace tavlora::ui
