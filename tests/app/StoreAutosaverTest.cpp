// The debounced save of user-made things: when it saves, and what it leaves alone.
#include "app/StoreAutosaver.h"

#include <gtest/gtest.h>

using namespace tavlora;
using Change = StoreAutosaver::PendingChange;

namespace {
// Drives the saver look by look: each step is what is pending at that look; the result notes whether
// the look saved.
struct Rig {
    // The list the saver's first callback hands back; run() overwrites it before every look, so a
    // step describes exactly what is pending at that look.
    QList<Change> pending;
    bool failSaves = false;
    // The second callback is the save: when failSaves is set it returns what setError gives back
    // and leaves pending as it was, otherwise it empties pending and reports success.
    StoreAutosaver saver{[this] { return pending; },
                         [this](Error* e) {
                             if (failSaves)
                                 return setError(e, {QStringLiteral("test"), 1, QStringLiteral("disk full")});
                             pending.clear();
                             return true;
                         }};
    QString run(const QList<QList<Change>>& steps)
    {
        QString saves;
        for (const auto& step : steps) {
            pending = step; // what is pending at this look
            // saveCount() is read before and after each look, so a look that tried to save and
            // failed still shows '.'.
            const int before = saver.saveCount();
            saver.look();
            saves += saver.saveCount() > before ? QLatin1Char('S') : QLatin1Char('.');
        }
        return saves;
    }
};

const Change presetA{QStringLiteral("Preset"), QStringLiteral("1")};
const Change presetB{QStringLiteral("Preset"), QStringLiteral("2")};
const Change destination{QStringLiteral("Destination"), QStringLiteral("3")};
const Change logEntry{QStringLiteral("Log"), QStringLiteral("4")};
const Change mediaItem{QStringLiteral("MediaItem"), QStringLiteral("5")};
const Change task{QStringLiteral("ExportTask"), QStringLiteral("6")};
} // namespace

TEST(StoreAutosaver, SavesOnceChangesStandStill)
{
    struct Case {
        const char* name;
        QList<QList<Change>> steps;
        const char* expected; // per look: S saved, . did not
    };
    // Traced from the cases: a watched change saves on the second look that finds the same set, in
    // any order; a set that grows restarts the wait; MediaItem and ExportTask entries alone never
    // save.
    const Case cases[] = {
        {"nothing pending", {{}, {}, {}}, "..."},
        {"one preset edit", {{presetA}, {presetA}, {}}, ".S."},
        {"destination and logEntry", {{destination, logEntry}, {logEntry, destination}}, ".S"},
        {"media items and tasks alone are not saved", {{mediaItem, task}, {mediaItem, task}, {mediaItem}}, "..."},
        {"a watched change among others", {{mediaItem, presetA}, {presetA, mediaItem}}, ".S"},
        {"a burst of edits waits for quiet", {{presetA}, {presetA, presetB}, {presetA, presetB, logEntry}, {presetA, presetB, logEntry}}, "...S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(rig.run(c.steps), QString::fromLatin1(c.expected));
    }
}

TEST(StoreAutosaver, EndlessEditingStillSavesAfterTheLongestWait)
{
    Rig rig;
    // Every step carries a Log entry with a new value, so the set never stands still; with the
    // limit at 3, looks 3 and 6 save anyway, giving "..S..S".
    rig.saver.setMaxWaitLooks(3);
    QList<QList<Change>> steps;
    for (int i = 0; i < 6; ++i)
        steps << QList<Change>{presetA, {QStringLiteral("Log"), QString::number(100 + i)}};
    EXPECT_EQ(rig.run(steps), QStringLiteral("..S..S"));
}

TEST(StoreAutosaver, FailedSaveKeepsTheChangesAndTriesAgain)
{
    Rig rig;
    rig.failSaves = true;
    // Four looks at an unchanged presetA give two failures, so a failed try starts the wait over:
    // looks 2 and 4 try and fail.
    EXPECT_EQ(rig.run({{presetA}, {presetA}, {presetA}, {presetA}}), QStringLiteral("...."));
    EXPECT_EQ(rig.saver.failedSaveCount(), 2);
    EXPECT_EQ(rig.pending.size(), 1);
    rig.failSaves = false;
    // After the failure at the last look, the first look here only starts the wait again and the
    // second saves, which empties pending.
    EXPECT_EQ(rig.run({{presetA}, {presetA}}), QStringLiteral(".S"));
    EXPECT_TRUE(rig.pending.isEmpty());
}
