#include "ui/sheets/ImportConfirmSheet.h"

#include "model/ExchangeFormat.h"
#include "platform/core/ShownText.h"
#include "ui/views/Fonts.h"
#include "ui/views/Sheets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QTextBlockFormat>
#include <QTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QPushButton>
#include <QScrollBar>
#include <QTextOption>
#include <QVBoxLayout>

#include <utility>

namespace tavlora::ui {

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ImportConfirmSheet)
};

// Lines of the summary the sheet shows without scrolling, and the columns it is wide enough for.
constexpr int kShownLines = 14;
constexpr int kShownColumns = 80;

constexpr QChar kWordJoiner = QChar(0x2060);

// The summary's view: what is copied from it is the summary as it came, without the word joiners.
class SummaryView : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        auto* data = new QMimeData;
        data->setText(summaryFromDisplay(textCursor().selection().toPlainText()));
        return data;
    }
};

} // namespace

QString summaryForDisplay(const QString& summary)
{
    QString shown;
    shown.reserve(summary.size() + summary.count(u'-'));
    for (const QChar c : summary) {
        shown += c;
        if (c == u'-')
            shown += kWordJoiner;
    }
    return shown;
}

QString summaryFromDisplay(const QString& shown)
{
    QString summary = shown;
    summary.remove(kWordJoiner);
    return summary;
}

QString importConfirmationQuestion(const UserInterface::ImportConfirmation& confirmation)
{
    // The name came with the file: written out as the summary writes it, so it can neither break the
    // question's line nor turn the question around.
    const QString name = shownText(confirmation.name);
    if (confirmation.origin == UserInterface::ImportConfirmation::Origin::Link)
        return (confirmation.isPreset
                    ? Texts::tr("Would you like to import the preset \"%1\" downloaded from the internet?")
                    : Texts::tr("Would you like to import the destination \"%1\" downloaded from the internet?"))
            .arg(name);
    return (confirmation.isPreset ? Texts::tr("Import the preset \u201c%1\u201d?")
                                  : Texts::tr("Import the destination \u201c%1\u201d?"))
        .arg(name);
}

ImportConfirmSheet::ImportConfirmSheet(const UserInterface::ImportConfirmation& confirmation, QWidget* parent)
    : QDialog(parent)
    , m_question(sheetHeading(importConfirmationQuestion(confirmation), this))
    , m_summary(new SummaryView(this))
    , m_import(new QPushButton(Texts::tr("Import"), this))
    , m_cancel(new QPushButton(Texts::tr("Cancel"), this))
{
    setObjectName(confirmation.isPreset ? QStringLiteral("importPresetPanel")
                                        : QStringLiteral("importDestinationPanel"));
    setWindowTitle(confirmation.isPreset ? Texts::tr("Import Preset") : Texts::tr("Import Destination"));
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);

    m_question->setObjectName(QStringLiteral("questionLabel"));

    auto* note = wrappingLabel(confirmation.isPreset
                                   ? Texts::tr("It came from outside Tavlora. Read what it would do with your "
                                               "movies before you import it.")
                                   : Texts::tr("It came from outside Tavlora. Read where it would put your movies "
                                               "before you import it."),
                               this);

    // The summary in full: wrapped (at blanks, and inside a word only when it is longer than a line),
    // so a long argument list is read down rather than across, and in a fixed-width font, so options
    // and paths read as they were written.
    m_summary->setObjectName(QStringLiteral("summaryText"));
    m_summary->setReadOnly(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summary->setAcceptRichText(false);
    m_summary->setLineWrapMode(QTextEdit::WidgetWidth);
    m_summary->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_summary->setFont(monospacedFont());
    m_summary->setPlainText(summaryForDisplay(confirmation.summary));
    // Every line as high as the font's: the joiners may come from a taller fallback font.
    const QFontMetrics metrics(m_summary->font());
    QTextBlockFormat lines;
    lines.setLineHeight(metrics.lineSpacing(), QTextBlockFormat::FixedHeight);
    QTextCursor all(m_summary->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
    m_summary->setAccessibleName(Texts::tr("What the import would do"));
    m_summary->setTabChangesFocus(true);
    const int column = metrics.horizontalAdvance(QLatin1Char('m'));
    m_summary->setMinimumSize(column * kShownColumns / 2, metrics.lineSpacing() * 4);

    // Return never imports, not even with the focus on Import.
    setUpSheetButtons(m_import, m_cancel, SheetDefaultButton::Cancel);
    m_import->setObjectName(QStringLiteral("importButton"));
    auto* buttons = sheetButtonRow(m_cancel, m_import);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_question);
    layout->addWidget(note);
    layout->addWidget(m_summary, 1);
    layout->addLayout(buttons);

    // Room for kShownColumns columns (with the scroll bar) and kShownLines lines of the summary.
    const QMargins margins = layout->contentsMargins();
    const int scrollBar = m_summary->verticalScrollBar()->sizeHint().width();
    resize(column * kShownColumns + m_summary->frameWidth() * 2 + 12 + scrollBar + margins.left() + margins.right(),
           sizeHint().height() + metrics.lineSpacing() * (kShownLines - 4));

    setTabOrder(m_summary, m_cancel);
    setTabOrder(m_cancel, m_import);
    m_summary->setFocus();
}

QDialog* runImportConfirmSheet(QWidget* window, const UserInterface::ImportConfirmation& confirmation,
                               std::function<void(bool store)> done)
{
    auto* sheet = new ImportConfirmSheet(confirmation, window);
    // A sheet gone unfinished with its window is a refusal.
    runSelfDeletingSheet(sheet, [done = std::move(done)](int code, bool) {
        if (done)
            done(code == ImportConfirmSheet::kImportTag);
    });
    return sheet;
}

} // namespace tavlora::ui
