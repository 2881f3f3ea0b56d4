/*
 * Shows the state of a destination's connection check. A private dialog class holds an icon,
 * title, info text, spinner and one button, and showState rewrites all of them from the
 * controller's latest state. showConnectionTestSheet looks for the visible sheet among the
 * window's direct children and either updates it or creates and runs a new one. m_running copies
 * the latest state's busy flag, and done uses it to decide whether ending the sheet must cancel
 * the check through the delegate.
 */
#include "ui/sheets/ConnectionTestSheet.h"

#include "ui/images/NamedImages.h"
#include "ui/views/BusySpokes.h"
#include "ui/views/Sheets.h"
#include "ui/views/RowPainting.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ConnectionTestSheet)
};

const QString kSheetName = QStringLiteral("connectionTestSheet");

// The spinner beside the title while the check runs: small, with thin spokes that keep clear of its edge.
BusySpinner* makeBusySpinner(QWidget* parent)
{
    BusySpokesLook look;
    // A 1.6 pen width keeps the spokes thin.
    look.penWidth = 1.6;
    auto* spinner = new BusySpinner(18, 8, look, parent);
    spinner->setObjectName(QStringLiteral("busyIndicator"));
    spinner->setAccessibleName(Texts::tr("Testing"));
    return spinner;
}

class ConnectionTestDialog : public QDialog {
public:
    // The delegate is held through a QPointer, so done does not call a delegate that has already
    // been destroyed.
    ConnectionTestDialog(AppDelegate& delegate, QWidget* parent) : QDialog(parent), m_delegate(&delegate)
    {
        setObjectName(kSheetName);
        setWindowTitle(Texts::tr("Test Connection"));
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("iconLabel"));
        m_icon->setFixedSize(32, 32);
        m_title = new QLabel(this);
        m_title->setObjectName(QStringLiteral("titleLabel"));
        m_title->setFont(rows::titleFont(m_title->font()));
        m_title->setTextFormat(Qt::PlainText);
        m_info = new QLabel(this);
        m_info->setObjectName(QStringLiteral("infoLabel"));
        m_info->setTextFormat(Qt::PlainText);
        m_info->setWordWrap(true);
        m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_busy = makeBusySpinner(this);
        m_button = new QPushButton(this);
        m_button->setObjectName(QStringLiteral("connectionTestButton"));
        m_button->setDefault(true);
        // The single button ends the sheet through closeSheet; showState sets its "tag" property
        // to 0 while the check is busy and to 1 afterwards.
        QObject::connect(m_button, &QPushButton::clicked, m_button, [this] { closeSheet(m_button); });

        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(m_title);
        titleRow->addWidget(m_busy, 0, Qt::AlignVCenter);
        titleRow->addStretch(1);
        auto* text = new QVBoxLayout;
        text->setSpacing(6);
        text->addLayout(titleRow);
        text->addWidget(m_info);
        auto* top = new QHBoxLayout;
        top->setSpacing(14);
        top->addWidget(m_icon, 0, Qt::AlignTop);
        top->addLayout(text, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(m_button);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addSpacing(8);
        layout->addLayout(buttons);
        // The minimum width is about 58 average characters of the dialog's font.
        setMinimumWidth(fontMetrics().averageCharWidth() * 58);
    }

    void showState(const AppDelegate::ConnectionTestSheet& state)
    {
        // Tracks the latest busy flag so that done knows whether the check is still running.
        m_running = state.busy;
        QIcon icon = namedImage(state.icon);
        // When the named image is missing, the style's reload icon is used while busy and its
        // information icon afterwards.
        if (icon.isNull())
            icon = style()->standardIcon(state.busy ? QStyle::SP_BrowserReload : QStyle::SP_MessageBoxInformation);
        // Renders at the widget's device pixel ratio so the 32-pixel icon stays sharp on
        // high-density screens.
        m_icon->setPixmap(icon.pixmap(QSize(32, 32), devicePixelRatioF()));
        m_title->setText(state.title);
        m_info->setText(state.info);
        // An empty info text hides its label, so no blank gap is left.
        m_info->setVisible(!state.info.isEmpty());
        m_busy->setVisible(state.busy);
        m_button->setText(state.button);
        // Tag 0 while busy and 1 afterwards, matching the Cancel and OK codes.
        m_button->setProperty("tag", state.busy ? 0 : 1);
        m_button->setFocus();
        // The texts and visibility change with each state, so the sheet is resized to fit them.
        adjustSize();
    }

    bool isRunning() const { return m_running; }

    void done(int code) override
    {
        // Ended while the check still runs (its Cancel, Escape, or the window closing it): the check stops.
        if (m_running && m_delegate) {
            // Cleared before cancelling, so a second call to done does not cancel the check again.
            m_running = false;
            m_delegate->cancelConnectionTest();
        }
        QDialog::done(code);
    }

private:
    QPointer<AppDelegate> m_delegate;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_info;
    BusySpinner* m_busy;
    QPushButton* m_button;
    bool m_running = false;
};

} // namespace

QDialog* connectionTestSheetOf(QWidget* window)
{
    if (!window)
        return nullptr;
    // Only direct children with the sheet's object name are searched; the first visible one is
    // returned.
    for (auto* sheet : window->findChildren<ConnectionTestDialog*>(kSheetName, Qt::FindDirectChildrenOnly))
        if (sheet->isVisible()) // an ended one is hidden until it is deleted
            return sheet;
    return nullptr;
}

void showConnectionTestSheet(QWidget* window, AppDelegate& delegate, const AppDelegate::ConnectionTestSheet& state)
{
    // connectionTestSheetOf finds only ConnectionTestDialog children, so the cast holds.
    auto* sheet = static_cast<ConnectionTestDialog*>(connectionTestSheetOf(window));
    if (!sheet) {
        sheet = new ConnectionTestDialog(delegate, window);
        // The sheet is deleted after it ends; until then it stays hidden, which is why the lookup
        // checks visibility.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The first state is shown before the run, so the sheet opens with its content and size
        // already set.
        sheet->showState(state);
        // The result is ignored; stopping a running check is handled in done.
        runSheet(sheet, [](int) {});
        return;
    }
    sheet->showState(state);
}

} // namespace tavlora::ui
