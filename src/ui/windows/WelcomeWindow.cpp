#include "ui/windows/WelcomeWindow.h"

#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "ui/help/ProductInfo.h"
#include "ui/views/RowPainting.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The window's texts, in its own translation table.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(WelcomeWindow)
};

constexpr QSize kInitialSize(680, 620); // logical pixels: room for the pages' measure without scrolling sideways

QString pageFileName(WelcomeWindow::Page page)
{
    return page == WelcomeWindow::Page::QuickStart ? QStringLiteral("quickstart") : QStringLiteral("welcome");
}

} // namespace

WelcomeWindow::WelcomeWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("welcomeWindow"));
    setWindowTitle(Texts::tr("Welcome to %1").arg(product::name()));

    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("welcomePageView"));
    m_view->setAccessibleName(Texts::tr("Welcome page"));
    m_view->setFrameShape(QFrame::NoFrame);
    // Links are the window's to follow: web addresses go to the browser, the other page is a switch.
    m_view->setOpenLinks(false);
    m_view->setOpenExternalLinks(false);
    m_view->document()->setDocumentMargin(18);
    connect(m_view, &QTextBrowser::anchorClicked, this, &WelcomeWindow::openLink);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    m_quickStartButton = new QPushButton(this);
    m_quickStartButton->setObjectName(QStringLiteral("quickStartButton"));
    m_quickStartButton->setToolTip(Texts::tr("Switch between the welcome page and the quick start"));
    connect(m_quickStartButton, &QPushButton::clicked, this, &WelcomeWindow::toggleQuickStart);

    auto* closeButton = new QPushButton(Texts::tr("Close"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    for (const QKeySequence& key : {QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 10, 12, 12);
    buttons->addWidget(m_quickStartButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(rule);
    layout->addLayout(buttons);

    setTabOrder(m_view, m_quickStartButton);
    setTabOrder(m_quickStartButton, closeButton);
    resize(kInitialSize);
    showPage(Page::Welcome);
}

// ---------------------------------------------------------------------------------------------------
// The pages

QString WelcomeWindow::pagePath(Page page)
{
    return bundle::pathForResource(QStringLiteral("welcome/") + pageFileName(page), QStringLiteral("html"));
}

QString WelcomeWindow::pageHtml(Page page)
{
    const QString path = pagePath(page);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString WelcomeWindow::quickStartButtonTitle(Page shown)
{
    return shown == Page::QuickStart ? Texts::tr("Hide Quick Start") : Texts::tr("Show Quick Start");
}

void WelcomeWindow::toggleQuickStart() { showPage(showsQuickStart() ? Page::Welcome : Page::QuickStart); }

void WelcomeWindow::showWelcomePage() { showPage(Page::Welcome); }

void WelcomeWindow::showPage(Page page)
{
    m_page = page;
    m_quickStartButton->setText(quickStartButtonTitle(page));

    // The pages carry their layout; their colours come from the window's palette, so they read in a
    // light and a dark theme alike.
    const QPalette& pal = palette();
    const QColor muted = rows::blend(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.62);
    const QColor panel = rows::blend(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.06);
    m_view->document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; } .muted { color: %2; } "
                                                            ".panel { background-color: %3; }")
                                                 .arg(pal.color(QPalette::Link).name(), muted.name(), panel.name()));

    const QString path = pagePath(page);
    // The page's folder is where its pictures, if it ever has any, are found.
    m_view->setSearchPaths(path.isEmpty() ? QStringList() : QStringList{QFileInfo(path).absolutePath()});
    const QString html = pageHtml(page);
    if (html.isEmpty())
        m_view->clear();
    else
        m_view->setHtml(html);
    m_view->setAccessibleName(page == Page::QuickStart ? Texts::tr("Quick start page") : Texts::tr("Welcome page"));
}

void WelcomeWindow::openLink(const QUrl& url)
{
    if (desktop::isWebAddress(url)) {
        desktop::openURL(url);
        return;
    }
    if (!url.scheme().isEmpty())
        return; // nothing else leaves the window
    if (url.path().isEmpty()) {
        m_view->scrollToAnchor(url.fragment());
        return;
    }
    const QString name = QFileInfo(url.path()).completeBaseName();
    if (name == pageFileName(Page::QuickStart))
        showPage(Page::QuickStart);
    else if (name == pageFileName(Page::Welcome))
        showPage(Page::Welcome);
}

// ---------------------------------------------------------------------------------------------------
// The window

void WelcomeWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    qInfo("window: %s", qUtf8Printable(objectName()));
    // Centred on the screen of the window it belongs to, where the user is looking.
    QScreen* where = parentWidget() ? parentWidget()->screen() : screen();
    if (!where)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(where->availableGeometry().center());
    move(frame.topLeft());
}

void WelcomeWindow::closeEvent(QCloseEvent* event)
{
    // Closing ends what the window was showing: it opens at rest next time.
    showWelcomePage();
    QWidget::closeEvent(event);
}

void WelcomeWindow::changeEvent(QEvent* event)
{
    // The page's colours are the palette's: a theme change draws it again with the new ones.
    if (event->type() == QEvent::PaletteChange && m_view)
        showPage(m_page);
    QWidget::changeEvent(event);
}

} // namespace tavlora::ui
