#pragma once
// The program's window as the program puts it together: the value transformers registered, the main
// window, the interface object installed on the controller, and the credentials sheets the window asks
// for. The program's start makes one; tests make the same one.
//
// Thread contract: main thread; the controller must outlive it.

#include <QString>

#include <memory>

namespace tavlora {
class AppDelegate;
class TavloraApplication;
} // namespace tavlora

namespace tavlora::ui {

class MainWindow;
class WidgetInterface;

class ProgramWindow {
public:
    ProgramWindow(AppDelegate& delegate, TavloraApplication& application);
    // Takes the interface off the controller before the window goes.
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    MainWindow& window() const { return *m_window; }
    WidgetInterface& interface() const { return *m_interface; }

    // Writes a PNG picture of the window as it is now; false when it could not be written. Every other
    // window of the program that shows (preferences, presets, a sheet...) is pictured beside it as
    // "<path without .png>-<the window's object name>.png".
    bool saveSnapshot(const QString& path) const;
    static QString snapshotPathFor(const QString& path, const QString& windowName);

private:
    AppDelegate& m_delegate;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<WidgetInterface> m_interface;
};

} // namespace tavlora::ui
