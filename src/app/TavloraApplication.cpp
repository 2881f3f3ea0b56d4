#include "app/TavloraApplication.h"

#include "app/AppDelegate.h"

#include <QCoreApplication>

namespace tavlora {

TavloraApplication::TavloraApplication(AppDelegate& delegate, std::function<void(int)> exitLoop, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_exit(std::move(exitLoop))
{
    if (!m_exit)
        m_exit = [](int code) { QCoreApplication::exit(code); };
    m_delegate.setTerminateReplyHandler([this](bool yes) { replyToApplicationShouldTerminate(yes); });
}

bool TavloraApplication::terminate()
{
    if (m_terminated)
        return true;
    if (m_waiting)
        return false;
    // The answer to a "later" may come while the controller is still deciding (a question answered at
    // once): it is kept and acted on below.
    m_waiting = true;
    m_asking = true;
    m_earlyReply.reset();
    const AppDelegate::TerminateReply reply = m_delegate.applicationShouldTerminate();
    m_asking = false;
    switch (reply) {
    case AppDelegate::TerminateReply::Now:
        m_waiting = false;
        finish();
        return true;
    case AppDelegate::TerminateReply::Cancel:
        m_waiting = false;
        return false;
    case AppDelegate::TerminateReply::Later:
        if (m_earlyReply) {
            m_waiting = false;
            if (*m_earlyReply)
                finish();
            return *m_earlyReply;
        }
        return false;
    }
    m_waiting = false;
    return false;
}

void TavloraApplication::terminateWithoutAsking()
{
    if (m_terminated)
        return;
    // A pending "later" is overtaken: its answer, should it still come, finds nothing waiting.
    m_waiting = false;
    m_asking = false;
    m_earlyReply.reset();
    m_delegate.applicationShouldTerminateWithoutAsking();
    finish();
}

void TavloraApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!m_waiting)
        return;
    if (m_asking) {
        m_earlyReply = shouldTerminate;
        return;
    }
    m_waiting = false;
    if (shouldTerminate)
        finish();
}

void TavloraApplication::finish()
{
    m_terminated = true;
    m_delegate.applicationWillTerminate();
    emit willTerminate();
    m_exit(0);
}

} // namespace tavlora
