/*
 * Builds the about dialog: an icon label, the product's name in a larger bold font, a selectable
 * version line, a wrapped summary, a link label and a Close button, in a window of fixed size. The
 * link label never opens its href itself; activating it calls openWebSite, which opens m_webSite,
 * so setWebSite decides both what the link shows and what it opens. The icon pixmap is drawn at
 * the window's device pixel ratio, once while constructing and again on every show. present shows,
 * raises and activates the same window each time it is called.
 */
#include "ui/main/AboutWindow.h"

#include "platform/desktop/Desktop.h"
#include "ui/help/ProductInfo.h"
#include "ui/images/NamedImages.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavlora::ui {

namespace {

// The label is fixed to this square and the pixmap is asked for at the same logical size, so at a
// pixel ratio of 2 it can hold 128 by 128 device pixels.
constexpr int kIconSize = 64; // logical pixels

// The window's texts, in its own translation table.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(AboutWindow)
};

} // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutWindow"));
    setWindowTitle(Texts::tr("About %1").arg(product::name()));

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAccessibleName(Texts::tr("%1 icon").arg(product::name()));

    auto* name = new QLabel(product::name(), this);
    name->setObjectName(QStringLiteral("name"));
    QFont nameFont = name->font();
    // Scaled from the label's own size: a 13 pt font becomes 19.5 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setBold(true);
    name->setFont(nameFont);

    auto* version = new QLabel(Texts::tr("Version %1").arg(product::version()), this);
    version->setObjectName(QStringLiteral("version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* summary = new QLabel(Texts::tr("Turns your movies into files for phones, tablets, players and the web, "
                                  "with subtitles, chapters and artwork, and delivers them where you want them."),
                               this);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);

    m_link = new QLabel(this);
    m_link->setObjectName(QStringLiteral("webSiteLink"));
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_link->setFocusPolicy(Qt::StrongFocus);
    // With external opening off, a click only emits linkActivated and Qt does not open the href on
    // its own.
    m_link->setOpenExternalLinks(false);
    // Whatever the label's text holds, only the window's own address is opened.
    connect(m_link, &QLabel::linkActivated, this, [this] { openWebSite(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    // Close has the reject role in a button box, so clicking it emits rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape closes through QDialog; the desktop's close-window key does too.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(8);
    text->addWidget(summary);
    text->addSpacing(4);
    text->addWidget(m_link);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(m_icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* layout = new QVBoxLayout(this);
    // The window takes exactly its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // A word-wrapped label needs a definite width; 44 average characters, for example 308 pixels
    // at a 7-pixel average, lets the fixed-size layout settle its height.
    summary->setFixedWidth(fontMetrics().averageCharWidth() * 44);

    setTabOrder(m_link, buttons->button(QDialogButtonBox::Close));
    // Must come after m_link exists, since setWebSite writes the label's text, tool tip and
    // accessible name.
    setWebSite(product::webSiteURL());
    updateIcon();
}

void AboutWindow::setWebSite(const QUrl& url)
{
    m_webSite = url;
    // The address as people read it: no scheme, no trailing slash.
    QString shown = url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    // Removing the scheme of a URL with a host leaves the two slashes of its authority in front,
    // and these are dropped here.
    if (shown.startsWith(QLatin1String("//")))
        shown.remove(0, 2);
    // The href is fully encoded and both parts HTML-escaped, so an ampersand or angle bracket in
    // the URL cannot break the rich-text markup.
    m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped()));
    // The tool tip keeps the full address, scheme included.
    m_link->setToolTip(url.toDisplayString());
    m_link->setAccessibleName(Texts::tr("Web site: %1").arg(shown));
}

void AboutWindow::present()
{
    // show alone can leave an already open window behind others; raise and activateWindow bring it
    // to the front.
    show();
    raise();
    activateWindow();
}

void AboutWindow::showEvent(QShowEvent* event)
{
    // The screen, and with it the pixel ratio, is known for sure only now.
    updateIcon();
    QDialog::showEvent(event);
}

void AboutWindow::openWebSite()
{
    // Opens what setWebSite last stored, not the label's href.
    desktop::openURL(m_webSite);
}

void AboutWindow::updateIcon()
{
    const QIcon icon = namedImage(QStringLiteral("app_icon"));
    m_icon->setPixmap(icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

} // namespace tavlora::ui
