/*
 * Both overloads follow one order: leave a focused field that holds uncommitted typing alone,
 * replace the text only when it differs, then clear the modified flag whether or not the text was
 * replaced.
 */
#include "ui/views/FieldText.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace tavlora::ui {

void showText(QLineEdit* edit, const QString& text)
{
    if (edit->hasFocus() && edit->isModified())
        return;
    if (edit->text() != text)
        edit->setText(text);
    edit->setModified(false);
}

void showText(QPlainTextEdit* edit, const QString& text)
{
    if (edit->hasFocus() && edit->document()->isModified())
        return;
    if (edit->toPlainText() != text)
        edit->setPlainText(text);
    edit->document()->setModified(false);
}

} // namespace tavlora::ui
