#include "ui/views/Sheets.h"

#include <QAbstractButton>
#include <QVariant>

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

void closeSheet(QAbstractButton* button)
{
    if (!button)
        return;
    QDialog* sheet = nullptr;
    for (QWidget* w = button->parentWidget(); w && !sheet; w = w->parentWidget())
        sheet = qobject_cast<QDialog*>(w);
    if (!sheet)
        return;
    if (QWidget* focused = sheet->focusWidget())
        focused->clearFocus();
    sheet->done(tagOf(button));
}

int tagOf(const QObject* object)
{
    return object ? object->property("tag").toInt() : 0;
}

} // namespace tavlora::ui
