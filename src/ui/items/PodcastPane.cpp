/*
 * Shows and edits the podcast fields of the current media item. The title, description and
 * comma-separated keywords are editable fields; the publication date and enclosure address are
 * selectable text; a button asks the shared actions to set up the destination's podcast. reload()
 * fills every field from the item and enables the editors only when the item's destination
 * publishes a podcast. commitTitle(), commitDescription() and commitKeywords() write a field back
 * only when it was modified, and each ends an undo step when the stored value changes. Keyword
 * entry completes the word under the cursor from the item's suggestions, and the feed's tags are
 * offered in a menu built each time it opens.
 */
#include "ui/items/PodcastPane.h"

#include "model/Destination.h"
#include "model/MediaItem.h"
#include "toolkit/StringUtilities.h"
#include "ui/items/PaneTables.h"
#include "ui/views/FieldText.h"
#include "ui/views/RowPainting.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The item's keys for title and description; reload() reads them and storeText() writes them.
const QString kTitleKey = QStringLiteral("podcastTitle");
const QString kDescriptionKey = QStringLiteral("podcastDescription");

} // namespace

PodcastPane::PodcastPane(QWidget* parent)
    : ItemPane(parent)
    , m_note(new QLabel(this))
    , m_titleEdit(new QLineEdit(this))
    , m_descriptionEdit(new QPlainTextEdit(this))
    , m_keywordsEdit(new QLineEdit(this))
    , m_keywordsButton(new QToolButton(this))
    , m_keywordsMenu(new QMenu(m_keywordsButton))
    , m_pubDate(new QLabel(this))
    , m_enclosure(new QLabel(this))
    , m_setupButton(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Set Up Podcast…"), this))
    , m_form(new QFormLayout)
    , m_completionModel(new QStringListModel(this))
    , m_completer(new QCompleter(m_completionModel, this))
{
    m_note->setObjectName(QStringLiteral("podcastNote"));
    m_note->setWordWrap(true);
    m_note->setFont(rows::smallFont(font()));
    m_note->setForegroundRole(QPalette::PlaceholderText);
    // Stays hidden until reload() gives it text.
    m_note->hide();

    // Placeholders and labels are only marked with QT_TRANSLATE_NOOP and set in English, for the
    // main window's table to translate. Accessible names are looked up now through paneText().
    m_titleEdit->setObjectName(QStringLiteral("podcastTitleEdit"));
    m_titleEdit->setPlaceholderText(QT_TRANSLATE_NOOP("MainWindow", "Episode title"));
    m_titleEdit->setAccessibleName(paneText("Episode Title"));
    connect(m_titleEdit, &QLineEdit::editingFinished, this, &PodcastPane::commitTitle);

    m_descriptionEdit->setObjectName(QStringLiteral("podcastDescriptionEdit"));
    m_descriptionEdit->setPlaceholderText(QT_TRANSLATE_NOOP("MainWindow", "What the episode is about"));
    m_descriptionEdit->setAccessibleName(paneText("Episode Description"));
    m_descriptionEdit->setTabChangesFocus(true);
    // Room for a few lines; a taller pane gives the space below the form, not to an empty field.
    const int line = m_descriptionEdit->fontMetrics().lineSpacing();
    // The height is bounded to between 3 and 7 lines plus 12 pixels: with a 16-pixel line spacing,
    // 60 to 124 pixels.
    m_descriptionEdit->setMinimumHeight(line * 3 + 12);
    m_descriptionEdit->setMaximumHeight(line * 7 + 12);
    // The filter turns leaving this field into a commit; see eventFilter().
    m_descriptionEdit->installEventFilter(this);

    m_keywordsEdit->setObjectName(QStringLiteral("podcastKeywordsEdit"));
    m_keywordsEdit->setPlaceholderText(QT_TRANSLATE_NOOP("MainWindow", "Keywords, separated by commas"));
    m_keywordsEdit->setAccessibleName(paneText("Episode Keywords"));
    connect(m_keywordsEdit, &QLineEdit::editingFinished, this, &PodcastPane::commitKeywords);
    // textEdited comes only from the user's typing, not from setText(). A reload or
    // insertCompletion() therefore never reopens the popup.
    connect(m_keywordsEdit, &QLineEdit::textEdited, this, &PodcastPane::updateCompletions);

    // The completer works on the word being typed, not the whole line: it is attached to the field
    // without taking it over, and its choice is put in by insertCompletion.
    m_completer->setWidget(m_keywordsEdit);
    // The popup shows every entry of the model, which updateCompletions() has already filtered.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, &PodcastPane::insertCompletion);

    m_keywordsButton->setObjectName(QStringLiteral("podcastKeywordsButton"));
    setUpMenuButton(m_keywordsButton, QT_TRANSLATE_NOOP("MainWindow", "Keywords"),
                    QT_TRANSLATE_NOOP("MainWindow", "Add a keyword the podcast's feed uses"), m_keywordsMenu);
    // Feeds are read in the background: the menu is made when it opens, from what has arrived.
    connect(m_keywordsMenu, &QMenu::aboutToShow, this, &PodcastPane::fillKeywordsMenu);

    for (QLabel* label : {m_pubDate, m_enclosure}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setWordWrap(true);
    }
    m_pubDate->setObjectName(QStringLiteral("podcastPubDate"));
    m_enclosure->setObjectName(QStringLiteral("podcastEnclosureUrl"));

    m_setupButton->setObjectName(QStringLiteral("setupPodcastButton"));
    m_setupButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Set up the podcast of this movie's destination"));
    connect(m_setupButton, &QPushButton::clicked, this, [this] {
        // Pending typing is stored before the setup action runs. The action is called only when
        // the pane has an item and the action is set.
        commitEdits();
        if (MediaItem* item = mediaItem(); item && actions().setupPodcast)
            actions().setupPodcast(item);
    });

    auto* keywords = new QHBoxLayout;
    keywords->setSpacing(4);
    keywords->addWidget(m_keywordsEdit, 1);
    keywords->addWidget(m_keywordsButton);

    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_form->addRow(QT_TRANSLATE_NOOP("MainWindow", "Title:"), m_titleEdit);
    m_form->addRow(QT_TRANSLATE_NOOP("MainWindow", "Description:"), m_descriptionEdit);
    m_form->addRow(QT_TRANSLATE_NOOP("MainWindow", "Keywords:"), keywords);
    m_form->addRow(QT_TRANSLATE_NOOP("MainWindow", "Published:"), m_pubDate);
    m_form->addRow(QT_TRANSLATE_NOOP("MainWindow", "Address:"), m_enclosure);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_setupButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_note);
    layout->addLayout(m_form);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setTabOrder(m_titleEdit, m_descriptionEdit);
    setTabOrder(m_descriptionEdit, m_keywordsEdit);
    setTabOrder(m_keywordsEdit, m_keywordsButton);
    setTabOrder(m_keywordsButton, m_setupButton);
    reloadNow();
}

PodcastPane::~PodcastPane()
{
    // Pending typing is written while the item is still reachable through the pane.
    commitEdits();
    // The fields lose the focus as they go, after this object: their endings must not reach it.
    m_titleEdit->disconnect(this);
    m_keywordsEdit->disconnect(this);
    m_descriptionEdit->removeEventFilter(this);
}

// --- the keywords line ------------------------------------------------------------------------------

PodcastPane::KeywordSpan PodcastPane::keywordAt(const QString& text, int cursor)
{
    // The word around the cursor, without surrounding spaces. For "a, bc, d" with the cursor at 4
    // (after "b"): the comma before is at 1, so start is 2; a space moves start to 3. The next
    // comma is at 5, so end is 5, and the span {3,5} is "bc". The trimming stops at the cursor, so
    // start ≤ cursor ≤ end.
    cursor = std::clamp(cursor, 0, int(text.size()));
    int start = cursor > 0 ? int(text.lastIndexOf(u',', cursor - 1)) + 1 : 0;
    while (start < cursor && text.at(start).isSpace())
        ++start;
    int end = int(text.indexOf(u',', cursor));
    if (end < 0)
        end = int(text.size());
    while (end > cursor && text.at(end - 1).isSpace())
        --end;
    return {start, end};
}

// The keyword replaces the whole word, including the part after the cursor. "a, bc, d" at cursor 4
// with "bcd" gives "a, bcd, d", and the cursor goes to 3 + 3 = 6, just after the keyword. Callers
// that need no cursor pass null.
QString PodcastPane::withKeyword(const QString& text, int cursor, const QString& keyword, int* cursorAfter)
{
    const KeywordSpan span = keywordAt(text, cursor);
    if (cursorAfter)
        *cursorAfter = span.start + int(keyword.size());
    return text.left(span.start) + keyword + text.mid(span.end);
}

QStringList PodcastPane::completions() const { return m_completionModel->stringList(); }

void PodcastPane::updateCompletions()
{
    const MediaItem* item = mediaItem();
    const QString text = m_keywordsEdit->text();
    const int cursor = m_keywordsEdit->cursorPosition();
    const KeywordSpan span = keywordAt(text, cursor);
    // Only the part of the word before the cursor counts as typed: in "a, bc" with the cursor at 4
    // that is "b".
    const QString typed = text.mid(span.start, cursor - span.start);
    QStringList offered;
    if (item && !typed.isEmpty()) {
        // Keywords the line has already are not offered again.
        QStringList present;
        for (const QString& word : text.split(u','))
            present << word.trimmed();
        for (const QString& keyword : item->podcastKeywordCompletions(typed))
            if (!present.contains(keyword) || keyword == typed)
                offered << keyword;
        offered.removeAll(typed); // nothing left to complete
    }
    m_completionModel->setStringList(offered);
    // Nothing to offer hides any popup still open from earlier typing.
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->setCompletionPrefix(QString()); // the list is filtered already
    // Opens the popup under the field set by setWidget().
    m_completer->complete();
}

void PodcastPane::insertCompletion(const QString& keyword)
{
    int cursor = 0;
    // Replaces the word under the cursor with the chosen keyword and puts the cursor after it.
    const QString text = withKeyword(m_keywordsEdit->text(), m_keywordsEdit->cursorPosition(), keyword, &cursor);
    m_keywordsEdit->setText(text);
    m_keywordsEdit->setCursorPosition(cursor);
    m_keywordsEdit->setModified(true); // written when editing ends, like typed text
    // The list is emptied so the popup offers nothing that belongs to the word just replaced.
    m_completionModel->setStringList({});
}

void PodcastPane::fillKeywordsMenu()
{
    // The menu is rebuilt on each opening, so earlier actions and their connections go.
    m_keywordsMenu->clear();
    const MediaItem* item = mediaItem();
    const Destination* destination = item ? item->destination() : nullptr;
    const QStringList tags = destination ? destination->podcastTags() : QStringList();
    if (tags.isEmpty()) {
        // A disabled entry, so the menu still opens and says why it offers nothing.
        m_keywordsMenu->addAction(paneText("No Keywords in the Feed"))->setEnabled(false);
        return;
    }
    // What the line holds counts, typed or stored.
    QStringList present;
    for (const QString& word : m_keywordsEdit->text().split(u','))
        present << word.trimmed();
    for (const QString& tag : tags) {
        QAction* action = m_keywordsMenu->addAction(tag);
        action->setCheckable(true);
        action->setChecked(present.contains(tag));
        // Keywords already on the line are shown checked and disabled, so the menu only ever adds.
        action->setEnabled(!action->isChecked());
        connect(action, &QAction::triggered, this, [this, tag] {
            MediaItem* item = mediaItem();
            if (!item)
                return;
            commitKeywords(); // the typed keywords first, so the chosen one joins them
            item->podcastKeywordSelected(tag);
            // The chosen keyword is its own undo step, after the one commitKeywords() may have
            // ended.
            endUndoStep();
            m_keywordsEdit->setText(item->podcastKeywordsString());
            // The shown text is the stored form and counts as unmodified, so the next
            // editingFinished writes nothing.
            m_keywordsEdit->setModified(false);
        });
    }
}

// --- writing the fields -----------------------------------------------------------------------------
// A field that a reload disables while the user types in it loses the focus, which ends its edit: it is
// written then, in the middle of the reload, or the next reload would show the stored text over it.

void PodcastPane::commitEdits()
{
    // The three writes are independent; each checks its own modified flag and makes its own undo
    // step.
    commitTitle();
    commitDescription();
    commitKeywords();
}

void PodcastPane::commitTitle()
{
    // A field the user has not typed in is never written, even when it loses the focus.
    if (!m_titleEdit->isModified())
        return;
    // The flag is cleared before the write, so a second ending of the edit during the write
    // returns at once.
    m_titleEdit->setModified(false);
    storeText(kTitleKey, m_titleEdit->text());
}

void PodcastPane::commitDescription()
{
    if (!m_descriptionEdit->document()->isModified())
        return;
    m_descriptionEdit->document()->setModified(false);
    storeText(kDescriptionKey, m_descriptionEdit->toPlainText());
}

void PodcastPane::storeText(const QString& key, const QString& text)
{
    MediaItem* item = mediaItem();
    // Equal text writes nothing and makes no undo step.
    if (!item || text == item->stringValue(key))
        return;
    item->setValueForKey(text, key);
    endUndoStep();
}

void PodcastPane::commitKeywords()
{
    MediaItem* item = mediaItem();
    if (!item || !m_keywordsEdit->isModified())
        return;
    m_keywordsEdit->setModified(false);
    // The item is written, and an undo step ended, only when the parsed keywords differ from the
    // stored ones; the field is rewritten below either way.
    if (keywordsSeparatedByCommas(m_keywordsEdit->text()) != item->podcastKeywords()) {
        item->setPodcastKeywordsString(m_keywordsEdit->text());
        endUndoStep();
    }
    // The stored form: trimmed, without blank keywords.
    m_keywordsEdit->setText(item->podcastKeywordsString());
}

// --- following the item -----------------------------------------------------------------------------

void PodcastPane::mediaItemChanged()
{
    // Typing meant for the previous item must not land on this one.
    m_titleEdit->setModified(false);
    m_descriptionEdit->document()->setModified(false);
    m_keywordsEdit->setModified(false);
    m_completionModel->setStringList({});
    m_completer->popup()->hide();
}

void PodcastPane::reload()
{
    MediaItem* item = mediaItem();
    const Destination* destination = item ? item->destination() : nullptr;
    // False without an item, without a destination, or when the destination does not publish.
    const bool publishes = destination && destination->publishPodcast();

    showText(m_titleEdit, item ? item->stringValue(kTitleKey) : QString());
    showText(m_descriptionEdit, item ? item->stringValue(kDescriptionKey) : QString());
    showText(m_keywordsEdit, item ? item->podcastKeywordsString() : QString());

    const QString pubDate = item ? item->stringValue(QStringLiteral("podcastPubDate")) : QString();
    const QString enclosure = item ? item->stringValue(QStringLiteral("podcastEnclosureUrl")) : QString();
    m_pubDate->setText(pubDate);
    m_enclosure->setText(enclosure);
    m_form->setRowVisible(m_pubDate, !pubDate.isEmpty());
    // Rows for a date or address the item does not have are hidden, not shown empty.
    m_form->setRowVisible(m_enclosure, !enclosure.isEmpty());

    // The editors and the keywords button need a publishing destination. Disabling a field being
    // typed in ends its edit, which commits it as described above.
    for (QWidget* w : {static_cast<QWidget*>(m_titleEdit), static_cast<QWidget*>(m_descriptionEdit),
                       static_cast<QWidget*>(m_keywordsEdit), static_cast<QWidget*>(m_keywordsButton)})
        w->setEnabled(publishes);
    // The setup button does not depend on publishing: it needs only an item and a setupPodcast
    // action.
    m_setupButton->setEnabled(item && actions().setupPodcast);

    QString note;
    // Without a destination, or with one that does not publish, a note says why the fields are
    // disabled. With no item, or with a publishing destination, there is no note.
    if (item && !destination)
        note = paneText("This movie has no destination. Choose one that publishes a podcast to make the movie an "
                        "episode of it.");
    else if (item && !publishes)
        note = paneText("“%1” does not publish a podcast. Set up its podcast to make this movie an episode.")
                   .arg(destination->name());
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
}

bool PodcastPane::eventFilter(QObject* watched, QEvent* event)
{
    // A multi-line field has no "editing finished": leaving it is the end of the edit.
    if (watched == m_descriptionEdit && event->type() == QEvent::FocusOut)
        commitDescription();
    // FocusOut is never eaten here; the base class decides what happens to every event.
    return ItemPane::eventFilter(watched, event);
}

void PodcastPane::actionsChanged()
{
    // Applies the same rule as reload() for the setup button, without reloading the fields.
    m_setupButton->setEnabled(mediaItem() && actions().setupPodcast);
}

} // namespace tavlora::ui
