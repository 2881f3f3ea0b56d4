#pragma once
// What the desktop would have been asked, recorded in its place while the recorder lives: every file to
// show, address or file to open and mail to start reaches desktop::setHandler's handler instead of the
// desktop, which comes back when the recorder ends. Header-only, for the tests that link the desktop
// library anyway.

#include "platform/desktop/Desktop.h"
#include "TestSupport.h"

#include <QList>
#include <QString>

#include <ostream>

namespace tavlora::test {

struct DesktopCall {
    QString action; // "reveal", "open", "open-file" or "mail"
    QString target;
    bool operator==(const DesktopCall&) const = default;
};

inline void PrintTo(const DesktopCall& c, std::ostream* os)
{
    *os << '(' << str(c.action) << ", " << str(c.target) << ')';
}

class DesktopRecorder {
public:
    DesktopRecorder()
    {
        desktop::setHandler([this](const QString& action, const QString& target) { calls.append({action, target}); });
    }
    ~DesktopRecorder() { desktop::setHandler(nullptr); }
    DesktopRecorder(const DesktopRecorder&) = delete;
    DesktopRecorder& operator=(const DesktopRecorder&) = delete;

    QList<DesktopCall> calls;
};

} // namespace tavlora::test
