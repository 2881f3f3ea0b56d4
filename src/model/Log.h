#pragma once
// One entry of the log list: its text, the file or web address it refers to, and when it was made. An
// entry written for an ffmpeg export also finds that export's log file in the support folder's "Logs".

#include "model/EasyFetching.h"

#include <QDateTime>

namespace tavlora {

class Log : public store::ManagedObject, public EasyFetching<Log> {
public:
    static constexpr const char* kEntityName = "Log";

    QString message() const { return stringValue("message"); }
    void setMessage(const QString& v) { setValueForKey(v, "message"); }
    QString path() const { return stringValue("path"); }
    void setPath(const QString& v) { setValueForKey(v, "path"); }
    QDateTime time() const { return dateValue("time"); }
    void setTime(const QDateTime& v) { setValueForKey(v, "time"); }

    // "FFMPEG Log <time>.txt", the time as year-month-day hour.minute.second;milliseconds-of-the-day in
    // local time. The ffmpeg export names its log file with the same function.
    static QString logFileNameForTime(const QDateTime& time);
    // <support folder>/Logs: the shared stack's support folder, or the standard one.
    static QString logFolder();
    QString logFilePath() const;
    bool hasLogFile() const;

    // Opens a web address (a path that begins with "http") in the browser, or shows the file selected in
    // the file manager. Nothing happens without a path.
    void revealPathInFinder() const;
    void revealLogPathInFinder() const;
    // Deletes the entry from its context (saved with the store's next save).
    void deleteEntry();
};

} // namespace tavlora
