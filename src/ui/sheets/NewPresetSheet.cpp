/*
 * Asks for a new preset's name and export component in a window-modal sheet. newPresetIsComplete
 * holds the rule for both fields. The constructor and every change of the name or the component
 * use it to enable OK, and done checks it again, so an OK that arrives some other way is refused
 * too. runNewPresetSheet reads the component index and the trimmed name from the sheet when the
 * sheet finished, and otherwise reports cancel with -1 and an empty name.
 */
#include "ui/sheets/NewPresetSheet.h"

#include "ui/views/Sheets.h"

#include <QComboBox>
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
    Q_DECLARE_TR_FUNCTIONS(NewPresetSheet)
};

} // namespace

// Example: with 3 components, ("Web", 2) passes; ("  ", 0) fails on the blank name; ("Web", -1),
// the index of an empty pop-up, fails on the component.
bool newPresetIsComplete(const QString& name, int componentIndex, int componentCount)
{
    return !name.trimmed().isEmpty() && componentIndex >= 0 && componentIndex < componentCount;
}

NewPresetSheet::NewPresetSheet(const QStringList& componentNames, QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_components(new QComboBox(this))
    , m_ok(new QPushButton(Texts::tr("OK"), this))
    , m_cancel(new QPushButton(Texts::tr("Cancel"), this))
{
    setObjectName(QStringLiteral("exporterSetupPanel"));
    setWindowTitle(Texts::tr("New Preset"));
    setWindowModality(Qt::WindowModal);

    auto* heading = sheetHeading(Texts::tr("Name the new preset and choose what makes its files."), this);

    m_name->setObjectName(QStringLiteral("tfPresetName"));
    m_name->setPlaceholderText(Texts::tr("Preset name"));
    m_name->setAccessibleName(Texts::tr("Preset name"));
    m_components->setObjectName(QStringLiteral("exportComponentsPopup"));
    // The pop-up index equals the position in componentNames, which is the index the caller's done
    // receives.
    m_components->addItems(componentNames);
    m_components->setAccessibleName(Texts::tr("Export component"));
    m_components->setToolTip(Texts::tr("The exporter that makes the files of this preset"));
    m_components->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* form = new QFormLayout;
    form->addRow(Texts::tr("Name:"), m_name);
    form->addRow(Texts::tr("Export component:"), m_components);

    setUpSheetButtons(m_ok, m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(sheetButtonRow(m_cancel, m_ok));
    // The minimum width is 56 average character widths, so the name field is not squeezed.
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);

    connect(m_name, &QLineEdit::textChanged, this, &NewPresetSheet::updateOK);
    connect(m_components, &QComboBox::currentIndexChanged, this, &NewPresetSheet::updateOK);
    setTabOrder(m_name, m_components);
    setTabOrder(m_components, m_cancel);
    setTabOrder(m_cancel, m_ok);
    m_name->setFocus();
    // Sets the first state: with the name still empty, OK starts disabled.
    updateOK();
}

QString NewPresetSheet::enteredName() const { return m_name->text().trimmed(); }

int NewPresetSheet::componentIndex() const { return m_components->currentIndex(); }

void NewPresetSheet::updateOK()
{
    // The untrimmed text is passed because newPresetIsComplete does the trimming.
    m_ok->setEnabled(newPresetIsComplete(m_name->text(), componentIndex(), m_components->count()));
}

void NewPresetSheet::done(int code)
{
    // Returning without calling QDialog::done keeps the sheet open when OK comes with a blank name
    // or no component.
    if (code == kOKTag && !newPresetIsComplete(m_name->text(), componentIndex(), m_components->count()))
        return;
    QDialog::done(code);
}

QDialog* runNewPresetSheet(QWidget* window, const QStringList& componentNames,
                           std::function<void(int returnCode, int componentIndex, const QString& name)> done)
{
    auto* sheet = new NewPresetSheet(componentNames, window);
    runSelfDeletingSheet(sheet, [sheet, done = std::move(done)](int code, bool finished) {
        if (!done)
            return;
        // Only a finished sheet reports its fields; otherwise done gets the cancel tag, -1 and an
        // empty name whatever the code was.
        if (finished)
            done(code, sheet->componentIndex(), sheet->enteredName());
        else
            done(NewPresetSheet::kCancelTag, -1, QString());
    });
    return sheet;
}

} // namespace tavlora::ui
