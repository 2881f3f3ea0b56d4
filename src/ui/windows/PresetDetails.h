#pragma once
// The presets window's side that shows the selected preset: its name and description, the export
// component it is for, the summary of its stored settings, the argument template of an ffmpeg preset,
// "Edit Settings…" for a component's preset and the link to more about the device when there is one.
//
// Fields write the store when they are committed (Return, or the focus leaving them), and only for the
// user's own presets: a built-in preset shows everything read-only, whatever the fields are asked. An
// argument template that does not pass the input as "{INFILE}" and name the output with "{OUTFILE}" is
// not written; the field keeps the text for the user to mend and says what is missing.
//
// The fields follow the store: a rename in the list or new settings from the editor show at once, except
// in the field being typed into.
//
// Thread contract: main thread only, like the store's main context.

#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavlora {
class AppDelegate;
class Preset;
} // namespace tavlora

namespace tavlora::ui {

// What is wrong with an edited argument template, or nothing: "{INFILE}" must stand as an argument of its
// own and one argument must begin with "{OUTFILE}" (arguments are separated by single blanks, so the
// template is one line).
std::optional<QString> ffmpegArgumentsProblem(const QString& arguments);

class PresetDetails : public QWidget {
    Q_OBJECT
public:
    explicit PresetDetails(AppDelegate& delegate, QWidget* parent = nullptr);
    ~PresetDetails() override;

    void setPreset(Preset* preset); // null shows nothing
    Preset* preset() const;

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_description; }
    QLabel* componentLabel() const { return m_component; }
    QLabel* summaryLabel() const { return m_summary; }
    QPlainTextEdit* argumentsField() const { return m_arguments; }
    QLabel* argumentsMessage() const { return m_argumentsMessage; }
    QPushButton* editSettingsButton() const { return m_editSettings; }
    QLabel* moreInfoLink() const { return m_moreInfo; }
    QLabel* builtinNote() const { return m_builtinNote; }

    // Writes what the fields hold, as leaving them does.
    void commitEdits();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // everyField: the focused field too (another preset is shown).
    void reload(bool everyField = false);
    void addRow(const char* label, QWidget* field);
    void showRow(QWidget* field, bool shown);
    void commitName();
    void commitDescription();
    void commitArguments();
    void observe();

    AppDelegate& m_delegate;
    store::ManagedObjectID m_presetID;
    NotificationCenter::Token m_token;

    QLabel* m_icon = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_place = nullptr;
    QGridLayout* m_grid = nullptr;
    QHash<QWidget*, QWidget*> m_rowLabels; // field to its label
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QLabel* m_component = nullptr;
    QLabel* m_summary = nullptr;
    QPlainTextEdit* m_arguments = nullptr;
    QLabel* m_argumentsMessage = nullptr;
    QWidget* m_argumentsBox = nullptr;
    QPushButton* m_editSettings = nullptr;
    QLabel* m_moreInfo = nullptr;
    QLabel* m_builtinNote = nullptr;
};

} // namespace tavlora::ui
