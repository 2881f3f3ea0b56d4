#pragma once
// Keeps the machine awake while a long job writes: a "sleep:idle" block lock taken from the login
// manager (org.freedesktop.login1 on the system bus) and released when the object goes. Where there is
// no system bus or no login manager, nothing is held and nothing is reported but one debug line: a
// machine that may sleep is not a reason to refuse the job.
//
// Thread contract: make and destroy it on one thread; the call to the login manager waits for its
// answer for at most a second.

#include <QString>

namespace tavlora {

class SleepInhibitor {
public:
    // Takes the lock: `who` is the program's name, `why` the reason the desktop may show.
    SleepInhibitor(const QString& who, const QString& why);
    ~SleepInhibitor(); // releases the lock
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Whether the login manager granted the lock.
    bool isHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1; // the lock is held as long as this descriptor is open
};

} // namespace tavlora
