/*
 * Builds the program's window in a fixed order: value transformers first, then the main window,
 * then the interface object, which is installed on both the delegate and the preview controller.
 * Destruction takes that interface off the delegate again. Snapshots picture the main window and
 * every other visible, named top-level window as PNG files.
 */
#include "ui/main/ProgramWindow.h"

#include "app/AppDelegate.h"
#include "model/Destination.h"
#include "ui/main/CredentialsSheet.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PreviewController.h"
#include "ui/main/WidgetInterface.h"
#include "ui/transformers/ValueTransformers.h"

#include <QApplication>
#include <QPixmap>

namespace tavlora::ui {

ProgramWindow::ProgramWindow(AppDelegate& delegate, TavloraApplication& application) : m_delegate(delegate)
{
    // The window's texts and pictures go through the named transformers, so they come first.
    registerApplicationTransformers();
    m_window = std::make_unique<MainWindow>(delegate, application);
    m_interface = std::make_unique<WidgetInterface>(*m_window);
    delegate.setUserInterface(m_interface.get());
    m_window->previewController()->setUserInterface(m_interface.get());
    MainWindow* window = m_window.get();
    // YouTube requests get their own sheet; every other request kind takes the plain username and
    // password sheet.
    m_window->setCredentialsPresenter([window](CredentialsRequest request, Destination* destination) {
        if (request == CredentialsRequest::YouTube)
            askForYouTubeUsernameAndPassword(*destination, window);
        else
            askForUsernameAndPassword(*destination, window);
    });
}

ProgramWindow::~ProgramWindow()
{
    // The delegate's interface is cleared only while it is still this one, so an interface
    // installed since is left in place.
    if (m_delegate.userInterface() == m_interface.get())
        m_delegate.setUserInterface(nullptr);
}

bool ProgramWindow::saveSnapshot(const QString& path) const
{
    bool saved = m_window->grab().save(path, "PNG");
    // The grab and save come before `&& saved`, so one failed write makes the result false but
    // every later window is still written.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != m_window.get() && top->isVisible() && top->isWindow() && !top->objectName().isEmpty()
            && top->window() == top)
            saved = top->grab().save(snapshotPathFor(path, top->objectName()), "PNG") && saved;
    return saved;
}

QString ProgramWindow::snapshotPathFor(const QString& path, const QString& windowName)
{
    QString base = path;
    // The suffix is matched in any case and then dropped: "shot.PNG" with window "presets" gives
    // "shot-presets.png". A path without it keeps its full text, so "shot" also gives
    // "shot-presets.png".
    if (base.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QLatin1Char('-') + windowName + QStringLiteral(".png");
}

} // namespace tavlora::ui
