/*
 * Tests guessFromFileName. It turns a file's base name into either a TV episode guess with show,
 * season and episode, or a movie guess with a title and an optional year. The movie and tv helpers
 * build expected values, and each row is compared field by field so a failure names the input.
 * Expected titles use spaces in place of dots and underscores and lose resolution, codec and some
 * trailing tags. Season and episode carry no leading zeros.
 */
#include "services/metadata/FileNameGuess.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tavlora::metadata;

namespace {

// year defaults to nullopt, meaning no year was found, which differs from a present but empty
// year.
FileNameGuess movie(const QString& title, std::optional<QString> year = std::nullopt)
{
    FileNameGuess g;
    g.title = title;
    g.year = std::move(year);
    return g;
}

// Season and episode are strings, just as the guess stores them.
FileNameGuess tv(const QString& show, const QString& season, const QString& episode)
{
    FileNameGuess g;
    g.isTVShow = true;
    g.title = show;
    g.season = season;
    g.episode = episode;
    return g;
}

} // namespace

TEST(FileNameGuess, MoviesAndEpisodesFromNames)
{
    struct Case {
        QString name;
        FileNameGuess expected;
    } cases[] = {
        // episodes
        {"The.Show.s02e05", tv("The Show", "2", "5")},
        {"Some.Show.S02E05.720p", tv("Some Show", "2", "5")},
        {"Show.S1E3", tv("Show", "1", "3")},
        {"Show.Name.4x05.Episode.Title", tv("Show Name", "4", "5")},
        {"s10x07.Show", tv("s10x07 Show", "10", "7")},
        {"Some.Show.205.HDTV", tv("Some Show", "2", "5")},
        {"My_Show - 1x12", tv("My Show", "1", "12")},
        // movies
        {"Some Movie (1999)", movie("Some Movie", QString("1999"))},
        {"A.Movie.Title.2009.DVDRip.XviD", movie("A Movie Title", QString("2009"))},
        {"Movie_Name - 1080p x264", movie("Movie Name")},
        {"Movie Title (2004) iPhone", movie("Movie Title", QString("2004"))},
        {"Movie Title ipod", movie("Movie Title")},
        {"Swesub.Movie", movie("Swesub Movie")},
        {"Great Film Swesub", movie("Great Film")},
        {"Great Film xvid", movie("Great Film")},
        {"x101y", movie("x101y")},
        {"Plain", movie("Plain")},
        {"", movie("")},
    };
    // "Some.Show.205.HDTV" reads 205 as season 2, episode 5. "x101y" stays a movie because the
    // digits sit inside a word. "Swesub" is kept when it leads the name and dropped when it
    // trails.
    for (const auto& c : cases) {
        const FileNameGuess got = guessFromFileName(c.name);
        EXPECT_EQ(got.isTVShow, c.expected.isTVShow) << c.name.toStdString();
        EXPECT_EQ(got.title, c.expected.title) << c.name.toStdString();
        EXPECT_EQ(got.year, c.expected.year) << c.name.toStdString();
        EXPECT_EQ(got.season, c.expected.season) << c.name.toStdString();
        EXPECT_EQ(got.episode, c.expected.episode) << c.name.toStdString();
    }
}

TEST(FileNameGuess, AYearThatIsTheTitleStillAsksWithAnEmptyYear)
{
    // "2012" is the movie's title, so the search carries an empty year rather than none.
    const FileNameGuess g = guessFromFileName("2012");
    EXPECT_EQ(g.title, "2012");
    ASSERT_TRUE(g.year.has_value());
    EXPECT_TRUE(g.year->isEmpty());

    // Both numbers stay in the title, and the year is present but empty, as in the first case.
    const FileNameGuess prefixed = guessFromFileName("1984 Remastered 1984");
    EXPECT_EQ(prefixed.title, "1984 Remastered 1984");
    ASSERT_TRUE(prefixed.year.has_value());
    EXPECT_TRUE(prefixed.year->isEmpty());
}
