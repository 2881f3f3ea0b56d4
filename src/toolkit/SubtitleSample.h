#pragma once
// One chapter of an MP4 chapter track: a title and its start time in milliseconds.

#include <QString>
#include <QtGlobal>

namespace tavlora {

struct SubtitleSample {
    quint64 timestamp = 0;
    QString title;

    quint64 getTimestamp() const { return timestamp; }
    void setTimestamp(quint64 t) { timestamp = t; }
    const QString& getTitle() const { return title; }
    void setTitle(const QString& t) { title = t; }

    bool operator==(const SubtitleSample&) const = default;
};

} // namespace tavlora
