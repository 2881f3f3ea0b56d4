/*
 * Shows the store's log entries, newest first, in a list whose rows LogEntryDelegate draws with an
 * error mark, time, a wrapped message and a path. A delete button, a child of the list's viewport,
 * floats over the row under the mouse; m_buttonIndex ties it to that row, and any scroll, resize
 * or row change hides it. The event filter on the list and its viewport drives the hover button
 * and the Delete key. deleteSelectedEntry stores the deleted row's number in m_reselectRow, and
 * the model's next arrangedObjectsChanged selects the row now at that place. Clear deletes every
 * Log in the context, and the context menu looks its entry up again by URI after the menu closes.
 */
#include "ui/main/LogDrawer.h"

#include "model/Log.h"
#include "model/StoreStack.h"
#include "platform/core/Localizable.h"
#include "ui/l10n/Localizer.h"
#include "ui/models/ArrayController.h"
#include "ui/views/RowPainting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The table of the main window, whose walk translates the drawer's widget texts.
constexpr const char* kWindowTable = "MainWindow";

// Shared by the delegate's layout and by showDeleteButtonFor, so the floating button lands in the
// right-hand room the layout keeps free of text.
constexpr int kMargin = 6;
constexpr int kMarkSize = 14;
constexpr int kButtonSize = 20;
// The message never takes more than this many lines in a row; wrappedLines elides the rest, and
// the tooltip shows it whole.
constexpr int kMessageLines = 2;

// The row's object as a live Log; every caller treats null as a row with no entry to draw or act
// on.
Log* logForIndex(const QModelIndex& index)
{
    return store::liveAs<Log>(rows::objectForIndex(index));
}

// One entry: the error mark in a narrow column at the left; time, message and path in the text column;
// the right end is kept free for the delete button, so the texts do not move when it shows.
class LogEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    struct Layout {
        QRect mark;
        QRect time;
        QRect message; // kMessageLines lines
        QRect path;
    };

    // Example with a 300-wide row at x 0, small height 13 and line spacing 16: r spans 6 to 293,
    // left is 6+14+6 = 26, width is 293-20-4-26 = 243; time is at y 6, the mark at 6+(13-14)/2 =
    // 6, the message at 21 with height 32, the path at 55.
    static Layout layout(const QRect& rowRect, const QFont& font)
    {
        Layout l;
        const QRect r = rowRect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
        const int smallHeight = QFontMetrics(rows::smallFont(font)).height();
        const int lineHeight = QFontMetrics(font).lineSpacing();
        const int left = r.left() + kMarkSize + 6;
        const int width = qMax(0, r.right() - kButtonSize - 4 - left);
        int y = r.top();
        l.time = QRect(left, y, width, smallHeight);
        l.mark = QRect(r.left(), y + (smallHeight - kMarkSize) / 2, kMarkSize, kMarkSize);
        y += smallHeight + 2;
        l.message = QRect(left, y, width, lineHeight * kMessageLines);
        y += l.message.height() + 2;
        l.path = QRect(left, y, width, smallHeight);
        return l;
    }

    // Matches layout's stack: margins, two small lines, two gaps of 2 and the message lines; with
    // the numbers above, 12+26+4+32 = 74.
    static int rowHeight(const QFont& font)
    {
        const int smallHeight = QFontMetrics(rows::smallFont(font)).height();
        return 2 * kMargin + 2 * smallHeight + 4 + QFontMetrics(font).lineSpacing() * kMessageLines;
    }

    // The width leaves room for the mark, margins, button and about sixteen average characters;
    // the height is the same for every row, which the list's uniform item sizes rely on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {kMarkSize + 6 + 2 * kMargin + kButtonSize + QFontMetrics(option.font).averageCharWidth() * 16,
                rowHeight(option.font)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The background is drawn before the entry check, so a row whose object is no longer a
        // live Log still shows its selection and hover ground.
        rows::paintBackground(painter, opt);

        const Log* entry = logForIndex(index);
        if (!entry)
            return;
        painter->save();
        const Layout l = layout(opt.rect, opt.font);
        rows::paintHairline(painter, opt, opt.rect.left() + kMargin, opt.rect.right() + 1 - kMargin);
        if (LogDrawer::isErrorMessage(entry->message()))
            rows::paintMark(painter, l.mark, rows::Mark::Exclamation, opt);

        const QFont small = rows::smallFont(opt.font);
        const QFontMetrics smallMetrics(small);
        painter->setFont(small);
        painter->setPen(rows::secondaryTextColor(opt));
        // The time is cut at its end; the path is cut in the middle so both its start and its file
        // name stay readable.
        painter->drawText(l.time, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(LogDrawer::timeText(entry->time()), Qt::ElideRight, l.time.width()));
        painter->drawText(l.path, Qt::AlignLeft | Qt::AlignVCenter,
                          smallMetrics.elidedText(entry->path(), Qt::ElideMiddle, l.path.width()));

        painter->setFont(opt.font);
        painter->setPen(rows::textColor(opt));
        const int lineHeight = QFontMetrics(opt.font).lineSpacing();
        // wrappedLines has already wrapped and elided, so each line gets its own slot of one line
        // height instead of letting drawText wrap again.
        const QStringList lines = LogDrawer::wrappedLines(entry->message(), opt.font, l.message.width(), kMessageLines);
        for (int i = 0; i < lines.size(); ++i)
            painter->drawText(QRect(l.message.left(), l.message.top() + i * lineHeight, l.message.width(), lineHeight),
                              Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        const Log* entry = logForIndex(index);
        // Other help events, and rows without a live entry, go to the base class.
        if (!event || event->type() != QEvent::ToolTip || !entry)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The escaped message in a pre-wrap paragraph keeps its own line breaks; passing
        // option.rect lets the tip go when the mouse leaves the row.
        QString tip = QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(entry->message().toHtmlEscaped());
        if (!entry->path().isEmpty())
            tip += QStringLiteral("<p><i>%1</i></p>").arg(entry->path().toHtmlEscaped());
        tip += QStringLiteral("<p>%1</p>").arg(LogDrawer::timeText(entry->time()).toHtmlEscaped());
        QToolTip::showText(event->globalPos(), tip, view ? view->viewport() : nullptr, option.rect);
        return true;
    }

};

// A round cross in the palette's text colour, at one and two device pixels a point.
QIcon deleteIcon(const QPalette& palette)
{
    QIcon icon;
    // One pixmap per device pixel ratio, 1 and 2, so the icon stays sharp on either kind of
    // screen.
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The disc is a mix of the base and text colours, and the cross is drawn in the base
        // colour, so the cross reads as cut out of the disc.
        p.setBrush(rows::blend(palette.color(QPalette::Base), palette.color(QPalette::Text), 0.55));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(palette.color(QPalette::Base), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// The model fetches every Log entity, sorted by time with the newest first.
LogDrawer::LogDrawer(store::ManagedObjectContext* context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(new StoreListModel(context,
                                 store::FetchRequest(QLatin1String(Log::kEntityName), {},
                                                     StoreStack::sortDescriptorsTimeDescending()),
                                 this))
    , m_list(new QListView(this))
    , m_clearButton(new QPushButton(QT_TRANSLATE_NOOP("MainWindow", "Clear"), this))
    , m_deleteButton(new QToolButton(m_list->viewport()))
    , m_emptyLabel(new QLabel(QT_TRANSLATE_NOOP("MainWindow", "No Log Entries"), m_list->viewport()))
{
    // Screen readers read the row's message.
    m_model->setDisplayKeyPath(QStringLiteral("message"));

    m_list->setObjectName(QStringLiteral("logList"));
    m_list->setModel(m_model);
    // The delegate is parented to the list and goes with it.
    m_list->setItemDelegate(new LogEntryDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport needs mouse tracking to get MouseMove with no button held, which is what moves
    // the delete button.
    m_list->setMouseTracking(true);
    m_list->viewport()->setMouseTracking(true);
    // The filter on the list catches keys; the one on the viewport catches moving, leaving and
    // resizing.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_list->setAccessibleName(l10n::windowText(kWindowTable, "Log"));

    // The button and the empty label are children of the viewport, so visualRect's coordinates
    // place them directly.
    m_deleteButton->setObjectName(QStringLiteral("deleteLogEntryButton"));
    m_deleteButton->setAutoRaise(true);
    m_deleteButton->setFocusPolicy(Qt::NoFocus); // the keyboard has the Delete key
    m_deleteButton->setFixedSize(kButtonSize, kButtonSize);
    m_deleteButton->setIconSize(QSize(16, 16));
    m_deleteButton->setCursor(Qt::ArrowCursor);
    m_deleteButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Delete this entry"));
    m_deleteButton->setAccessibleName(l10n::windowText(kWindowTable, "Delete Log Entry"));
    m_deleteButton->hide();
    updateDeleteIcon();

    m_emptyLabel->setObjectName(QStringLiteral("logEmptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    // Letting the mouse through keeps hover and the context menu working on the viewport under the
    // label.
    m_emptyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);

    m_clearButton->setObjectName(QStringLiteral("clearLogButton"));
    m_clearButton->setAutoDefault(false);
    m_clearButton->setToolTip(QT_TRANSLATE_NOOP("MainWindow", "Remove every entry from the log"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 6);
    buttons->addStretch(1);
    buttons->addWidget(m_clearButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    setTabOrder(m_list, m_clearButton);
    // Focusing the drawer focuses the list, where the Delete key is handled.
    setFocusProxy(m_list);

    connect(m_clearButton, &QPushButton::clicked, this, &LogDrawer::clearAll);
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        // The index is copied first because hideDeleteButton clears m_buttonIndex.
        const QPersistentModelIndex index = m_buttonIndex;
        hideDeleteButton();
        if (index.isValid())
            deleteEntry(entryAt(index.row()));
    });
    connect(m_list, &QListView::activated, this,
            [this](const QModelIndex& index) { revealEntry(entryAt(index.row())); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &LogDrawer::showContextMenu);
    // The button sits at a fixed viewport position, so after a scroll it would be over another
    // row.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &LogDrawer::hideDeleteButton);
    // Rows coming or going shift the row under the button and may empty or fill the list.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, [this] {
            hideDeleteButton();
            updateEmptyState();
        });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        hideDeleteButton();
        updateEmptyState();
    });
    // After deleteSelectedEntry the same row number is selected again, clamped to the last row:
    // deleting row 4 of 5 leaves 4 rows and selects min(4, 3) = 3. The reset to -1 keeps a later
    // rearrangement from selecting anything.
    connect(m_model, &StoreListModel::arrangedObjectsChanged, this, [this] {
        if (m_reselectRow >= 0 && m_model->rowCount() > 0) {
            const QModelIndex next = m_model->index(qMin(m_reselectRow, m_model->rowCount() - 1), 0);
            m_list->setCurrentIndex(next);
        }
        m_reselectRow = -1;
        updateEmptyState();
    });
    updateEmptyState();
}

// ---------------------------------------------------------------------------------------------------
// Entries

Log* LogDrawer::entryAt(int row) const
{
    // An out-of-range row, as when the model shrank meanwhile, gives null.
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    return logForIndex(m_model->index(row, 0));
}

Log* LogDrawer::selectedEntry() const
{
    const QItemSelectionModel* selection = m_list->selectionModel();
    // The list allows a single selection, so the first selected index is the whole selection.
    const QModelIndexList rows = selection ? selection->selectedIndexes() : QModelIndexList();
    return rows.isEmpty() ? nullptr : logForIndex(rows.first());
}

void LogDrawer::deleteEntry(Log* entry)
{
    // A null or already deleted entry is skipped, so a second click on a stale row deletes
    // nothing.
    if (!entry || entry->isDeleted())
        return;
    entry->deleteEntry();
    if (m_context)
        m_context->processPendingChanges(); // one undo step, and the list hears of it
}

void LogDrawer::deleteSelectedEntry()
{
    Log* entry = selectedEntry();
    if (!entry)
        return;
    // The row is taken before the delete, while the entry is still in the model.
    m_reselectRow = m_model->rowOf(entry);
    deleteEntry(entry);
}

void LogDrawer::clearAll()
{
    hideDeleteButton();
    if (!m_context)
        return;
    // Every entry of the store, not only the rows listed so far: one made a moment ago goes too.
    const Result<QList<store::ManagedObject*>> entries =
        m_context->executeFetchRequest(store::FetchRequest(QLatin1String(Log::kEntityName)));
    // A failed fetch deletes nothing, but the pending changes are still processed.
    if (entries.ok())
        for (store::ManagedObject* entry : entries.value())
            if (entry && !entry->isDeleted())
                m_context->deleteObject(entry);
    m_context->processPendingChanges();
}

void LogDrawer::revealEntry(Log* entry)
{
    if (entry)
        entry->revealPathInFinder();
}

// ---------------------------------------------------------------------------------------------------
// Texts

bool LogDrawer::isErrorMessage(const QString& message)
{
    // English words of the program's error texts, and their translations where a table has them.
    static const char* const kWords[] = {"Error", "error", "could not", "couldn't", "failed", "not a valid"};
    for (const char* word : kWords) {
        // The English word is tried first; its translation only when it differs, so the same test
        // is not run twice.
        if (message.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
        const QString translated = localized(word);
        if (translated != QLatin1String(word) && message.contains(translated, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString LogDrawer::timeText(const QDateTime& time)
{
    // An invalid time gives empty text; otherwise the current locale's short format in local time.
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat) : QString();
}

QStringList LogDrawer::wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    // Empty text, a width of zero or less, or a maxLines of zero or less gives no lines.
    if (text.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    QString flat = text;
    // Line separators keep the message's breaks inside one paragraph, so QTextLayout breaks there
    // and the slices below stay a single run of text.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 2, the first line is taken as wrapped, and the second takes all the text
        // from its own start with breaks turned into spaces, elided to the width; three wrapped
        // lines thus show as the first line and the second and third joined and cut.
        if (lines.size() == maxLines - 1) {
            // The last line we show takes the rest of the text, elided if it goes on.
            QString rest = flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')).trimmed();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The line's slice, without the separators that ended it and without the blanks around it.
        lines << flat.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return lines;
}

// ---------------------------------------------------------------------------------------------------
// Mouse, keyboard and palette

bool LogDrawer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Backspace deletes as well, and the event is consumed so the list does not also act on
        // the key.
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace) {
            deleteSelectedEntry();
            return true;
        }
    } else if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            showDeleteButtonFor(m_list->indexAt(pos));
            break;
        }
        case QEvent::Leave:
            // Moving onto the button itself is no leaving.
            if (!m_deleteButton->geometry().contains(m_list->viewport()->mapFromGlobal(QCursor::pos())))
                hideDeleteButton();
            break;
        case QEvent::Resize:
            // The label keeps covering the viewport, and the button is hidden because the rows
            // moved under it.
            m_emptyLabel->setGeometry(m_list->viewport()->rect());
            hideDeleteButton();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LogDrawer::changeEvent(QEvent* event)
{
    // The icon is painted from the palette, so a new palette or style needs it painted again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateDeleteIcon();
    QWidget::changeEvent(event);
}

void LogDrawer::showDeleteButtonFor(const QModelIndex& index)
{
    // Over empty space or a row without a live entry the button goes.
    if (!index.isValid() || !logForIndex(index)) {
        hideDeleteButton();
        return;
    }
    const QRect row = m_list->visualRect(index);
    // The button's right edge sits kMargin inside the row and it is centred vertically: for a row
    // at y 100, 300 wide and 74 high, it goes to x 299-6-20+1 = 274, y 100+27 = 127.
    m_deleteButton->move(row.right() - kMargin - kButtonSize + 1, row.top() + (row.height() - kButtonSize) / 2);
    m_buttonIndex = index;
    m_deleteButton->show();
    m_deleteButton->raise();
}

void LogDrawer::hideDeleteButton()
{
    m_buttonIndex = QPersistentModelIndex();
    m_deleteButton->hide();
}

void LogDrawer::updateDeleteIcon() { m_deleteButton->setIcon(deleteIcon(palette())); }

void LogDrawer::updateEmptyState()
{
    const bool empty = m_model->rowCount() == 0;
    m_emptyLabel->setGeometry(m_list->viewport()->rect());
    m_emptyLabel->setVisible(empty);
    m_clearButton->setEnabled(!empty);
}

void LogDrawer::showContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_list->indexAt(pos);
    Log* entry = logForIndex(index);
    if (!entry)
        return;
    m_list->setCurrentIndex(index);
    QMenu menu(this);
    // A path starting with "http" changes only the label; both labels run revealEntry.
    const bool address = entry->path().startsWith(QLatin1String("http"));
    QAction* reveal = menu.addAction(address ? tr("Open Address") : tr("Show in File Manager"));
    reveal->setEnabled(!entry->path().isEmpty());
    QAction* logFile = menu.addAction(tr("Show Export Log"));
    logFile->setEnabled(entry->hasLogFile());
    QAction* copy = menu.addAction(tr("Copy Message"));
    menu.addSeparator();
    QAction* remove = menu.addAction(tr("Delete"));
    remove->setShortcut(QKeySequence::Delete);
    // The guard and the entry's URI are taken before exec, since the drawer or the entry may be
    // deleted while the menu is open.
    const QPointer<LogDrawer> self(this);
    const QUrl uri = entry->uriRepresentation();
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    // The menu ran an event loop: the entry may be gone, so it is looked up again.
    if (!self || !chosen || !m_context)
        return;
    // The entry is found again by URI, and nothing is done when it is no longer live.
    auto* again = m_context->liveObjectWithURI<Log>(uri);
    if (!again)
        return;
    if (chosen == reveal)
        revealEntry(again);
    else if (chosen == logFile)
        again->revealLogPathInFinder();
    else if (chosen == copy)
        QGuiApplication::clipboard()->setText(again->message());
    else if (chosen == remove)
        deleteEntry(again);
}

} // namespace tavlora::ui
