/*
 * Asks for the name of a new destination in a single text field. OK stays disabled until the text
 * contains something other than blanks, and done checks the name again before it lets OK end the
 * sheet. The runner runs the sheet so that it deletes itself, and it hands the callback the
 * trimmed name only when the sheet finished.
 */
#include "ui/sheets/AddDestinationSheet.h"

#include "ui/views/Sheets.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tavlora::ui {

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(AddDestinationSheet)
};

} // namespace

// An empty name and a name made only of whitespace are both unusable.
bool isUsableDestinationName(const QString& name) { return !name.trimmed().isEmpty(); }

AddDestinationSheet::AddDestinationSheet(QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_ok(new QPushButton(Texts::tr("OK"), this))
    , m_cancel(new QPushButton(Texts::tr("Cancel"), this))
{
    setObjectName(QStringLiteral("addDestinationPanel"));
    setWindowTitle(Texts::tr("New Destination"));
    // Window-modal, so the sheet blocks only its own window.
    setWindowModality(Qt::WindowModal);

    auto* heading = sheetHeading(Texts::tr("Name the new destination."), this);
    auto* note = sheetNote(Texts::tr("It starts as a folder on this computer; choose its kind and where it "
                                     "puts the movies in the destination's settings."),
                           this);

    m_name->setObjectName(QStringLiteral("tfDestinationName"));
    m_name->setPlaceholderText(Texts::tr("Destination name"));
    m_name->setAccessibleName(Texts::tr("Destination name"));
    auto* form = new QFormLayout;
    form->addRow(Texts::tr("Name:"), m_name);

    setUpSheetButtons(m_ok, m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addSpacing(6);
    layout->addLayout(sheetButtonRow(m_cancel, m_ok));
    setMinimumWidth(fontMetrics().averageCharWidth() * 52);

    // Re-evaluates OK on every edit.
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ok->setEnabled(isUsableDestinationName(text)); });
    // OK starts disabled because the field starts empty and textChanged has not fired yet.
    m_ok->setEnabled(false);
    // Tab order runs from the name to Cancel to OK.
    setTabOrder(m_name, m_cancel);
    setTabOrder(m_cancel, m_ok);
    m_name->setFocus();
}

QString AddDestinationSheet::enteredName() const { return m_name->text().trimmed(); }

void AddDestinationSheet::done(int code)
{
    // done can be reached without clicking the enabled button, so the blank check is repeated
    // here; refusing leaves the sheet open.
    if (code == kOKTag && !isUsableDestinationName(m_name->text()))
        return;
    QDialog::done(code);
}

QDialog* runAddDestinationSheet(QWidget* window, std::function<void(int returnCode, const QString& name)> done)
{
    auto* sheet = new AddDestinationSheet(window);
    // When the sheet did not finish, the callback gets the code with an empty name.
    runSelfDeletingSheet(sheet, [sheet, done = std::move(done)](int code, bool finished) {
        if (done)
            done(code, finished ? sheet->enteredName() : QString());
    });
    return sheet;
}

} // namespace tavlora::ui
