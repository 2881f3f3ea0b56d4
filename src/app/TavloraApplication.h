#pragma once
// The application object's quit protocol: terminate() asks the controller, which answers now, cancel
// or later; a later answer arrives through replyToApplicationShouldTerminate(). Once the answer is yes
// the controller hears applicationWillTerminate() and the event loop ends. terminateWithoutAsking() is
// the quit of an ending session, which nothing may cancel.

#include <QObject>
#include <functional>
#include <optional>

namespace tavlora {

class AppDelegate;

class TavloraApplication : public QObject {
    Q_OBJECT
public:
    // exitLoop ends the event loop (QCoreApplication::exit by default).
    explicit TavloraApplication(AppDelegate& delegate, std::function<void(int)> exitLoop = {},
                                QObject* parent = nullptr);

    // Answers whether the application is now terminating.
    bool terminate();
    // Terminates without asking anyone (the session ends): the controller stops what runs and saves, and
    // a quit question still up is overtaken.
    void terminateWithoutAsking();
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminating() const { return m_terminated; }
    bool isWaitingForReply() const { return m_waiting; }

signals:
    void willTerminate();

private:
    void finish();

    AppDelegate& m_delegate;
    std::function<void(int)> m_exit;
    bool m_waiting = false;
    bool m_asking = false;
    std::optional<bool> m_earlyReply;
    bool m_terminated = false;
};

} // namespace tavlora
