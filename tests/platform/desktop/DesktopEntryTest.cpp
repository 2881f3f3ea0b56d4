// Desktop entry files, judged by the desktop's own tools: desktop-file-validate reads the text we write,
// and gio launch (GLib's launcher, the one GNOME uses) starts the entry's Exec line, so the arguments a
// recording stand-in receives are exactly what a desktop would hand the program.
#include "platform/desktop/Desktop.h"
#include "platform/desktop/DesktopEntry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using test::str;

namespace {

// Launches the entry file with gio launch and answers what the recording stand-in was given.
QStringList launched(test::StandInProgram& recorder, const QString& entryFile)
{
    // Uses a 30-second timeout; a failed launch becomes a one-item list carrying gio's error
    // output, so the comparison fails and shows why.
    const test::ToolResult r = test::runTool(QStringLiteral("gio"), {QStringLiteral("launch"), entryFile}, 30000);
    if (!r.ok())
        return {QStringLiteral("gio launch failed: ") + QString::fromUtf8(r.err)};
    return recorder.arguments(30000);
}

// The values a hostile or careless caller might hand over: each must arrive as one argument, unchanged.
const QStringList kAwkwardArguments{
    QStringLiteral("plain"),
    QStringLiteral("two words"),
    QStringLiteral("double\"quote"),
    QStringLiteral("single'quote"),
    QStringLiteral("$HOME"),
    QStringLiteral("back\\slash\\"),
    QStringLiteral("\\n is no line break"),
    QStringLiteral("100%"),
    QStringLiteral("%U"),
    QStringLiteral("%%"),
    QStringLiteral("`id`"),
    QStringLiteral("$(touch /tmp/pwned)"),
    QStringLiteral("tab\there"),
    QStringLiteral("line\nbreak\r\nand more"),
    QStringLiteral(""),
    QStringLiteral("a;b|c&d>e<f"),
    QStringLiteral("~"),
    QStringLiteral("*?[x]"),
    QStringLiteral("#not a comment"),
    QStringLiteral("(sub)"),
    QStringLiteral(" leading and trailing "),
    QStringLiteral("key=value"),
    QStringLiteral("--option"),
    QStringLiteral("\u00fcnicode \u2713 \U0001F3AC"),
};

TEST(DesktopEntryTest, ExecArgumentsReachTheProgramUnchangedThroughTheDesktopsLauncher)
{
    if (!test::installed(QStringLiteral("gio")))
        GTEST_SKIP() << test::kGioMissing;
    test::IsolatedHome home;
    // The program's own name is awkward too: quoted, with its blanks, "$" and quotes intact. (Not a "%":
    // GLib looks for the program before it undoes the doubling, and finds none.)
    test::StandInProgram recorder(QStringLiteral("record $x \"q\" 'q'"));
    ASSERT_TRUE(recorder.isValid());
    QTemporaryDir dir;
    desktop::DesktopEntry entry;
    entry.name = QStringLiteral("Recorder");
    entry.exec = QStringList{recorder.path()} + kAwkwardArguments;
    const Result<QString> file = desktop::writeDesktopEntry(dir.path(), QStringLiteral("recorder.desktop"), entry);
    ASSERT_TRUE(file.ok()) << str(file.error().message);

    // Equality means every argument arrived as exactly one argument, in order and unchanged.
    EXPECT_EQ(launched(recorder, file.value()), kAwkwardArguments);
    // Validation runs only where the validator is installed.
    if (test::installed(QStringLiteral("desktop-file-validate"))) {
        EXPECT_EQ(test::desktopEntryComplaints(file.value()), QString());
    }
}

TEST(DesktopEntryTest, QuotingFollowsTheFormatsRules)
{
    // The written column is the C++ literal of the exact Exec text; for example "$x" becomes a
    // quoted word in which the dollar sign gets a backslash, and the string escaping doubles that
    // backslash.
    const struct {
        const char* argument;
        const char* written;
    } cases[] = {
        {"/usr/bin/tavlora", "/usr/bin/tavlora"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\"b", "\"a\\\\\"b\""},      // \" inside the quotes, its backslash doubled as a string
        {"$x", "\"\\\\$x\""},
        {"`x`", "\"\\\\`x\\\\`\""},
        {"a\\b", "\"a\\\\\\\\b\""},    // \\ inside the quotes, each doubled again
        {"50%", "50%%"},               // not reserved, but never a field code
        {"a'b", "\"a'b\""},
        {"x\ny", "\"x\\ny\""},          // the line break written as the string escape
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::quoteExecArgument(QString::fromUtf8(c.argument)), QString::fromUtf8(c.written)) << c.argument;
}

TEST(DesktopEntryTest, AFullEntryIsValidAndItsValuesCannotAddLines)
{
    if (!test::installed(QStringLiteral("desktop-file-validate")))
        GTEST_SKIP() << test::kDesktopFileValidateMissing;
    QTemporaryDir dir;
    desktop::DesktopEntry entry;
    // The name and the comment carry line breaks followed by text shaped like another key, to
    // check that such text cannot start a new line.
    entry.name = QStringLiteral(" Tavlora\nExec=/bin/evil ");
    entry.genericName = QStringLiteral("Movie Converter");
    entry.comment = QStringLiteral("Back\\slash; semicolon\r\nNoDisplay=true");
    entry.icon = QStringLiteral("/usr/share/tavlora/icon.png");
    entry.exec = {QStringLiteral("/opt/My Programs/tavlora"), QStringLiteral("--from-desktop")};
    entry.fieldCode = QStringLiteral("%U");
    entry.mimeTypes = {QStringLiteral("x-scheme-handler/tavlora"), QStringLiteral("video/mp4")};
    entry.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Video")};
    entry.singleMainWindow = true;
    const Result<QString> file = desktop::writeDesktopEntry(dir.path(), QStringLiteral("full.desktop"), entry);
    ASSERT_TRUE(file.ok()) << str(file.error().message);
    EXPECT_EQ(test::desktopEntryComplaints(file.value()), QString());

    const QString text = QString::fromUtf8(test::fileBytes(file.value()));
    // What is written to the file is exactly the text desktopEntryText builds.
    EXPECT_EQ(text, desktop::desktopEntryText(entry));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList keys;
    // Skips the first line and keeps each remaining line's text before its first '='.
    for (const QString& l : lines.mid(1))
        keys << l.section(QLatin1Char('='), 0, 0);
    // Exactly these keys in this order, so the injected Exec and NoDisplay did not become lines of
    // their own.
    EXPECT_EQ(keys, (QStringList{"Type", "Version", "Name", "GenericName", "Comment", "Icon", "Exec", "Terminal",
                                 "X-GNOME-SingleWindow", "MimeType", "Categories"}));
    // The program path with a blank is quoted, and the field code is added unquoted after the
    // arguments.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/My Programs/tavlora\" --from-desktop %U"))) << str(text);
    // Each MIME type is followed by a ';', including the last one.
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/tavlora;video/mp4;"))) << str(text);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file.value()).constData(), &st), 0);
    // An ordinary entry is not executable: 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(DesktopEntryTest, TheNameComesBackAsWrittenThroughTheLaunchersNameCode)
{
    if (!test::installed(QStringLiteral("gio")))
        GTEST_SKIP() << test::kGioMissing;
    test::IsolatedHome home;
    test::StandInProgram recorder(QStringLiteral("recorder"));
    ASSERT_TRUE(recorder.isValid());
    QTemporaryDir dir;
    desktop::DesktopEntry entry;
    // Leading and trailing blanks, a semicolon, a literal backslash and n, quotes, a dollar sign
    // and a trailing line break.
    entry.name = QStringLiteral(" Movies; \\n \"and\" $more\n ");
    entry.exec = {recorder.path()};
    // With %c the launcher hands the program the entry's name.
    entry.fieldCode = QStringLiteral("%c");
    const Result<QString> file = desktop::writeDesktopEntry(dir.path(), QStringLiteral("named.desktop"), entry);
    ASSERT_TRUE(file.ok()) << str(file.error().message);
    // The name comes back as one argument, blanks and line break included.
    EXPECT_EQ(launched(recorder, file.value()), QStringList{entry.name});
}

TEST(DesktopEntryTest, WritingRefusesOddNamesAndEntriesAndMarksLaunchers)
{
    QTemporaryDir dir;
    desktop::DesktopEntry good;
    good.name = QStringLiteral("Good");
    good.exec = {QStringLiteral("/bin/true")};
    desktop::DesktopEntry nameless = good;
    nameless.name = QStringLiteral("  ");
    desktop::DesktopEntry noProgram = good;
    noProgram.exec.clear();
    desktop::DesktopEntry control = good;
    control.exec << QStringLiteral("bell\x07");
    const struct {
        // A label for the case, shown when that case fails.
        const char* road;
        QString fileName;
        desktop::DesktopEntry entry;
    } cases[] = {
        {"a slash", QStringLiteral("../escape.desktop"), good},
        {"a sub-folder", QStringLiteral("sub/x.desktop"), good},
        {"another extension", QStringLiteral("x.sh"), good},
        {"only the extension", QStringLiteral(".desktop"), good},
        {"a hidden name", QStringLiteral(".x.desktop"), good},
        {"a line break in the name", QStringLiteral("a\nb.desktop"), good},
        {"no name", QStringLiteral("x.desktop"), nameless},
        {"no program", QStringLiteral("x.desktop"), noProgram},
        {"a control character", QStringLiteral("x.desktop"), control},
    };
    for (const auto& c : cases) {
        const Result<QString> r = desktop::writeDesktopEntry(dir.path(), c.fileName, c.entry);
        ASSERT_FALSE(r.ok()) << c.road;
        EXPECT_EQ(r.error().domain, desktop::kDesktopErrorDomain) << c.road;
        EXPECT_EQ(r.error().code, desktop::EntryRefused) << c.road;
    }
    // A refused write leaves nothing behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // A launcher on the desktop is executable; the folder is made when missing; a second write replaces.
    const QString folder = dir.filePath(QStringLiteral("new/folder"));
    // The extra true marks the entry as a launcher; the missing new/folder path is created.
    Result<QString> r = desktop::writeDesktopEntry(folder, QStringLiteral("run.desktop"), good, true);
    ASSERT_TRUE(r.ok()) << str(r.error().message);
    EXPECT_EQ(r.value(), folder + QStringLiteral("/run.desktop"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(r.value()).constData(), &st), 0);
    // A launcher is executable: 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    good.name = QStringLiteral("Better");
    // A second write without the flag replaces the entry and sets the mode back to 0644.
    r = desktop::writeDesktopEntry(folder, QStringLiteral("run.desktop"), good);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(::stat(QFile::encodeName(r.value()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_TRUE(test::fileBytes(r.value()).contains("Name=Better\n"));
    // Only the entry is left, with no temporary files.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"run.desktop"});

    // A folder that cannot be made.
    ASSERT_TRUE(test::writeFileBytes(dir.filePath(QStringLiteral("file")), "x"));
    r = desktop::writeDesktopEntry(dir.filePath(QStringLiteral("file/below")), QStringLiteral("x.desktop"), good);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, desktop::EntryNotWritten);
}

TEST(DesktopEntryTest, UserEntriesGoToTheDataHome)
{
    test::IsolatedHome home;
    EXPECT_EQ(desktop::userApplicationsDir(), home.path() + QStringLiteral("/.local/share/applications"));
    qputenv("XDG_DATA_HOME", "/srv/data/");
    // The trailing slash of the data home is not doubled in the result.
    EXPECT_EQ(desktop::userApplicationsDir(), QStringLiteral("/srv/data/applications"));
    // A relative data home is not one, as the base-directory rules say.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(desktop::userApplicationsDir(), home.path() + QStringLiteral("/.local/share/applications"));
    qunsetenv("XDG_DATA_HOME");
    // With the variable unset, the entries go back under the home's .local/share.
    EXPECT_EQ(desktop::userApplicationsDir(), home.path() + QStringLiteral("/.local/share/applications"));
}

} // namespace
