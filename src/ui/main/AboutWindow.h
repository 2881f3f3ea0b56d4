#pragma once
// The about window: the program's icon, name and version, one line on what it does, and its web site as
// a link that opens in the browser. A plain window (not modal); its owner makes it on first use and keeps
// it, so showing it again brings the same window to the front.
//
// Thread contract: main thread.

#include <QDialog>
#include <QUrl>

class QLabel;

namespace tavlora::ui {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // The address the link shows and opens; the product's web site unless the owner gives another.
    void setWebSite(const QUrl& url);
    QUrl webSite() const { return m_webSite; }

    // Shows the window, raised and active.
    void present();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openWebSite();
    void updateIcon();

    QUrl m_webSite;
    QLabel* m_icon = nullptr;
    QLabel* m_link = nullptr;
};

} // namespace tavlora::ui
