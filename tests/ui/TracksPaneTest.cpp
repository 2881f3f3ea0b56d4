// The tracks page of the item view on a live store: tracks in file order that follow the store, the
// sound-track choice (one at most, picture and text tracks not offered), and the note about presets that
// ignore the choice.
#include "PaneTestFixture.h"

#include "model/Preset.h"
#include "model/TrackObject.h"
#include "ui/items/PaneTables.h"
#include "ui/items/TracksPane.h"

#include <QLabel>
#include <QTableView>
#include <QTest>

using namespace tavlora;
using namespace tavlora::ui;

namespace {

class TracksPaneTest : public test::PaneTest {
protected:
    // The rows name languages in the desktop's language; the expectations are written in English.
    test::ScopedLocale englishDesktop{"en_US.UTF-8"};
    TrackObject* track(int index, const char* type, const char* name, const char* format, const char* language,
                       bool enabled)
    {
        auto* t = insert<TrackObject>();
        t->setValueForKey(index, QStringLiteral("trackIndex"));
        t->setValueForKey(index + 1, QStringLiteral("trackID"));
        t->setValueForKey(QString::fromUtf8(type), QStringLiteral("mediaType"));
        t->setValueForKey(QString::fromUtf8(name), QStringLiteral("name"));
        t->setValueForKey(QString::fromUtf8(format), QStringLiteral("format"));
        t->setValueForKey(QString::fromUtf8(language), QStringLiteral("languageTwoCharCode"));
        t->store::ManagedObject::setValueForKey(enabled, QStringLiteral("enabled"));
        t->setObjectForRelationship(QStringLiteral("mediaItem"), item);
        context()->processPendingChanges();
        return t;
    }
    // A movie with a picture, two sound tracks (the English one chosen) and subtitles, made out of order.
    void makeTracks()
    {
        english = track(1, "soun", "Stereo", "AAC, Stereo, 48.000 kHz", "en", true);
        text = track(3, "sbtl", "Subtitles", "Timed Text", "fr", true);
        video = track(0, "vide", "Video", "H.264, 1920 × 1080", "", true);
        german = track(2, "soun", "Kommentar", "AC-3, 5.1, 48.000 kHz", "de", false);
    }
    Preset* preset(const char* name, bool ffmpeg)
    {
        auto* p = insert<Preset>();
        p->setName(QString::fromUtf8(name));
        if (!ffmpeg) {
            p->setValueForKey(qint64(0x61707020), QStringLiteral("exportComponentManufacturer"));
            p->setValueForKey(qint64(0x6d706734), QStringLiteral("exportComponentSubtype"));
        }
        return p;
    }
    static QList<QVariant> checks(const TracksPane& pane)
    {
        QList<QVariant> out;
        for (int r = 0; r < pane.model()->rowCount(); ++r)
            out << pane.model()->index(r, TracksPane::EnabledColumn).data(Qt::CheckStateRole);
        return out;
    }
    QList<bool> stored() const { return {video->isEnabled(), english->isEnabled(), german->isEnabled(), text->isEnabled()}; }

    TrackObject *video = nullptr, *english = nullptr, *german = nullptr, *text = nullptr;
};

const QVariant kNoBox;
const QVariant kOn = Qt::Checked;
const QVariant kOff = Qt::Unchecked;

TEST_F(TracksPaneTest, TracksShowInFileOrderAndFollowTheStore)
{
    makeTracks();
    auto pane = showPane<TracksPane>();
    const auto row = [&](int r) {
        QStringList cells;
        for (int c = TracksPane::NameColumn; c <= TracksPane::LanguageColumn; ++c)
            cells << pane->model()->index(r, c).data().toString();
        return cells;
    };
    ASSERT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 4; }));
    EXPECT_EQ(row(0), (QStringList{"Video", "Video", "H.264, 1920 × 1080", ""}));
    EXPECT_EQ(row(1), (QStringList{"Stereo", "Sound", "AAC, Stereo, 48.000 kHz", "English"}));
    EXPECT_EQ(row(2), (QStringList{"Kommentar", "Sound", "AC-3, 5.1, 48.000 kHz", "German"}));
    EXPECT_EQ(row(3), (QStringList{"Subtitles", "Subtitles", "Timed Text", "French"}));
    // Only sound tracks carry a check box, whatever the stored flag of the others.
    EXPECT_EQ(checks(*pane), (QList<QVariant>{kNoBox, kOn, kOff, kNoBox}));

    // A choice made elsewhere, and a track the import adds, show up by themselves.
    german->setEnabled(true);
    context()->processPendingChanges();
    EXPECT_TRUE(test::waitUntil([&] { return checks(*pane) == QList<QVariant>{kNoBox, kOff, kOn, kNoBox}; }));
    track(4, "soun", "Mono", "MP3", "", false);
    EXPECT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 5; }));
    EXPECT_EQ(row(4).first(), QStringLiteral("Mono"));
}

TEST_F(TracksPaneTest, CheckingASoundTrackKeepsItTheOnlyOne)
{
    makeTracks();
    auto pane = showPane<TracksPane>();
    ASSERT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 4; }));
    const auto box = [&](int r) { return pane->model()->index(r, TracksPane::EnabledColumn); };

    // What the check box does when clicked: the other sound track goes off.
    EXPECT_TRUE(pane->model()->setData(box(2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(stored(), (QList<bool>{true, false, true, true}));
    EXPECT_TRUE(test::waitUntil([&] { return checks(*pane) == QList<QVariant>{kNoBox, kOff, kOn, kNoBox}; }));

    // Picture and text rows refuse: setting one would turn every sound track off.
    for (int r : {0, 3}) {
        EXPECT_FALSE(pane->model()->flags(box(r)) & Qt::ItemIsUserCheckable) << r;
        EXPECT_FALSE(pane->model()->setData(box(r), Qt::Unchecked, Qt::CheckStateRole)) << r;
    }
    EXPECT_EQ(stored(), (QList<bool>{true, false, true, true}));

    // Space on the current row, twice: the chosen track goes off (an export without sound), then on again.
    pane->tableView()->setFocus();
    pane->tableView()->setCurrentIndex(pane->model()->index(2, TracksPane::NameColumn));
    QTest::keyClick(pane->tableView(), Qt::Key_Space);
    EXPECT_EQ(stored(), (QList<bool>{true, false, false, true}));
    QTest::keyClick(pane->tableView(), Qt::Key_Space);
    EXPECT_EQ(stored(), (QList<bool>{true, false, true, true}));
    // On a picture row, Space does nothing.
    pane->tableView()->setCurrentIndex(pane->model()->index(0, TracksPane::NameColumn));
    QTest::keyClick(pane->tableView(), Qt::Key_Space);
    EXPECT_EQ(stored(), (QList<bool>{true, false, true, true}));
}

TEST_F(TracksPaneTest, TheNoteNamesPresetsThatIgnoreTheChoice)
{
    Preset* ffmpeg = preset("MP4 for the web", true);
    Preset* other = preset("QuickTime Movie", false);
    struct Case {
        const char* name;
        Preset* preset;
        bool withTracks;
        bool noteShown;
        const char* names;
    };
    auto pane = showPane<TracksPane>();
    for (const Case& c : std::vector<Case>{{"no tracks at all", other, false, false, ""},
                                           {"ffmpeg preset", ffmpeg, true, false, ""},
                                           {"another kind of preset", other, true, true, "QuickTime Movie"},
                                           {"no preset", nullptr, true, true, ""}}) {
        if (c.withTracks && !video)
            makeTracks();
        item->setObjectForRelationship(QStringLiteral("preset"), c.preset);
        context()->processPendingChanges();
        pane->reloadNow();
        EXPECT_EQ(pane->presetNote()->isVisibleTo(pane.get()), c.noteShown) << c.name;
        EXPECT_TRUE(pane->presetNote()->text().contains(QLatin1String(c.names))) << c.name;
    }
}

TEST_F(TracksPaneTest, Screenshots)
{
    makeTracks();
    track(4, "tmcd", "Timecode", "Timecode", "", false);
    auto pane = showPane<TracksPane>({560, 220});
    ASSERT_TRUE(test::waitUntil([&] { return pane->model()->rowCount() == 5; }));
    pane->tableView()->setCurrentIndex(pane->model()->index(1, TracksPane::NameColumn));
    screenshots(pane.get(), QStringLiteral("item-pane-tracks"));
}

} // namespace
