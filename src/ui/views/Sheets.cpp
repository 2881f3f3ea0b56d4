/*
 * Window-modal dialogs that report their end through callbacks. runSheet connects a one-shot
 * handler to finished() and opens the dialog. runSelfDeletingSheet puts one shared callback behind
 * both the end and the destruction, so whichever comes first calls it. runMessageSheet builds a
 * QMessageBox and maps the clicked button back to its place in the list. Buttons end a sheet with
 * their "tag" through closeSheet, which setUpSheetButtons wires up.
 */
#include "ui/views/Sheets.h"

#include "ui/views/RowPainting.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVariant>

#include <memory>
#include <utility>

namespace tavlora::ui {

void runSheet(QDialog* sheet, std::function<void(int returnCode)> didEnd)
{
    if (!sheet)
        return;
    // One shot: a sheet that is finished again later (done() twice, reopened without runSheet) does
    // not call the function a second time. The connection dies with the sheet.
    QObject::connect(
        sheet, &QDialog::finished, sheet,
        [didEnd = std::move(didEnd)](int result) {
            if (didEnd)
                didEnd(result);
        },
        Qt::SingleShotConnection);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void runSelfDeletingSheet(QDialog* sheet, std::function<void(int returnCode, bool finished)> didEnd)
{
    if (!sheet)
        return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Whichever comes first, the end or the destruction, takes the function; the other finds it gone.
    auto pending = std::make_shared<decltype(didEnd)>(std::move(didEnd));
    // After a normal end the sheet is still deleted on close and destroyed still fires, but by
    // then the slot is empty.
    QObject::connect(sheet, &QObject::destroyed, [pending] {
        if (auto f = std::exchange(*pending, {}))
            f(0, false);
    });
    runSheet(sheet, [pending](int code) {
        if (auto f = std::exchange(*pending, {}))
            f(code, true);
    });
}

void closeSheet(QAbstractButton* button)
{
    if (!button)
        return;
    QDialog* sheet = nullptr;
    // Walks up the parents to the nearest QDialog. A button outside any dialog ends nothing.
    for (QWidget* w = button->parentWidget(); w && !sheet; w = w->parentWidget())
        sheet = qobject_cast<QDialog*>(w);
    if (!sheet)
        return;
    // The focus is cleared before done(), so the focused widget's focus-out arrives while the
    // sheet is still open.
    if (QWidget* focused = sheet->focusWidget())
        focused->clearFocus();
    // A button without a "tag" property ends the sheet with 0.
    sheet->done(tagOf(button));
}

void setUpSheetButtons(QPushButton* ok, QPushButton* cancel, SheetDefaultButton defaultButton)
{
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setProperty("tag", 1);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("tag", 0);
    const bool okIsDefault = defaultButton == SheetDefaultButton::OK;
    (okIsDefault ? ok : cancel)->setDefault(true);
    (okIsDefault ? cancel : ok)->setAutoDefault(false);
    for (QPushButton* b : {ok, cancel})
        QObject::connect(b, &QPushButton::clicked, b, [b] { closeSheet(b); });
}

QHBoxLayout* sheetButtonRow(QPushButton* cancel, QPushButton* ok)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    return row;
}

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* sheetHeading(const QString& text, QWidget* parent)
{
    QLabel* heading = wrappingLabel(text, parent);
    heading->setFont(rows::titleFont(heading->font()));
    return heading;
}

QLabel* sheetNote(const QString& text, QWidget* parent)
{
    QLabel* note = wrappingLabel(text, parent);
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

int tagOf(const QObject* object)
{
    return object ? object->property("tag").toInt() : 0;
}

QList<MessageSheetButton> messageSheetButtons(const QStringList& texts)
{
    QList<MessageSheetButton> buttons;
    for (const QString& text : texts)
        buttons.append(MessageSheetButton{text});
    return buttons;
}

QMessageBox* runMessageSheet(QWidget* window, const MessageSheet& sheet, std::function<void(int button)> answer)
{
    auto* box = new QMessageBox(sheet.icon, QString(), sheet.text, QMessageBox::NoButton, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(sheet.informative);
    // The texts quote what came from outside (file names, values read from an imported file): never
    // markup, and never a link the box would open. setTextFormat() reaches only the main text's label, so
    // the informative text's label, made by setInformativeText(), is set here too.
    box->setTextFormat(Qt::PlainText);
    // This runs after setInformativeText so that the informative label already exists to be found.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> made;
    for (int i = 0; i < sheet.buttons.size(); ++i) {
        const MessageSheetButton& choice = sheet.buttons.at(i);
        QPushButton* button = nullptr;
        if (choice.standard != QMessageBox::NoButton) {
            button = box->addButton(choice.standard);
        } else {
            QMessageBox::ButtonRole role = choice.role;
            // Example: three text buttons with escapeIndex 2 get Accept, Action and Reject.
            if (role == QMessageBox::InvalidRole)
                role = i == sheet.escapeIndex ? QMessageBox::RejectRole
                                              : (i == 0 ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
            button = box->addButton(choice.text, role);
        }
        if (button && !choice.objectName.isEmpty())
            button->setObjectName(choice.objectName);
        made << button;
    }
    // made.value() gives null outside the list, so an index of -1 leaves Qt's own default and
    // escape choices in place.
    if (auto* button = qobject_cast<QPushButton*>(made.value(sheet.defaultIndex)))
        box->setDefaultButton(button);
    if (QAbstractButton* button = made.value(sheet.escapeIndex))
        box->setEscapeButton(button);
    // The finished handler runs while the box is still alive, so box->clickedButton() can be read.
    runSheet(box, [box, made, escapeIndex = sheet.escapeIndex, answer = std::move(answer)](int) {
        if (!answer)
            return;
        // With no button clicked, clickedButton() is null, indexOf gives -1, and the answer is
        // escapeIndex.
        const int index = int(made.indexOf(box->clickedButton()));
        answer(index < 0 ? escapeIndex : index);
    });
    return box;
}

} // namespace tavlora::ui
