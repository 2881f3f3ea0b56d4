#pragma once
// The welcome window: shown at the first launch and from the Help menu. It shows one of two pages that
// ship with the program in the resources' welcome/ folder: the welcome page (what the program does and
// the first steps) and the quick-start page (a walk through the main window). The button under the page
// switches between them.
//
// At rest the window shows the welcome page and its button offers the quick start ("Show Quick Start");
// pressing it shows the quick-start page and the button offers to hide it ("Hide Quick Start"); pressing
// it again, or closing the window, brings the rest back, so the window always opens on the welcome page.
// A page that cannot be read leaves the view empty; nothing is reported. Links to the web open in the
// browser; links between the two pages switch as the button does.
//
// A top-level window (parented to the main window when given one, so it goes with it); its owner makes
// one and keeps it. It is centred on the screen the first time it shows.
//
// Thread contract: main thread.

#include <QWidget>

class QPushButton;
class QTextBrowser;
class QUrl;

namespace tavlora::ui {

class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    enum class Page { Welcome, QuickStart };

    explicit WelcomeWindow(QWidget* parent = nullptr);

    Page page() const { return m_page; }
    bool showsQuickStart() const { return m_page == Page::QuickStart; }

    // The button's action: the quick-start page while the welcome page shows, else back to rest.
    void toggleQuickStart();
    // Back to rest: the welcome page, the button offering the quick start.
    void showWelcomePage();

    QTextBrowser* pageView() const { return m_view; }
    QPushButton* quickStartButton() const { return m_quickStartButton; }

    // --- the rules, open for tests ---
    // The page's file in the resources, or a null string when it is missing.
    static QString pagePath(Page page);
    // The page's HTML as it ships (UTF-8); empty when it cannot be read.
    static QString pageHtml(Page page);
    // The button's title while the page shows.
    static QString quickStartButtonTitle(Page shown);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showPage(Page page);
    void openLink(const QUrl& url);

    Page m_page = Page::Welcome;
    QTextBrowser* m_view = nullptr;
    QPushButton* m_quickStartButton = nullptr;
    bool m_placed = false; // centred once, on the first show
};

} // namespace tavlora::ui
