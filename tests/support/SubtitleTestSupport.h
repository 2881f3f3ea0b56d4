#pragma once
// Subtitle cues for the tests, made the two ways the program makes them.

#include "toolkit/SubtitleItem.h"

#include <QString>

namespace tavlora::test {

// A cue as the subtitle readers and the sheets make one (SubtitleItem::initWithLine: the text gets its
// final line feed). The text must not be empty.
inline SubtitleItem cue(const QString& text, quint32 begin, quint32 end)
{
    return SubtitleItem::initWithLine(text, begin, end).value();
}

// A cue whose text is kept exactly as given, without the final line feed, as an archive or a property
// list may hand one over.
inline SubtitleItem rawCue(const QString& text, quint32 begin, quint32 end)
{
    SubtitleItem c;
    c.setLine(text);
    c.begin_time = begin;
    c.end_time = end;
    return c;
}

} // namespace tavlora::test
