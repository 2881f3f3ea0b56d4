// The launcher saved for a movie's preset and destination: a script that reads back every name exactly as
// given (a name can add no command to it), a desktop entry that desktop-file-validate accepts and that never
// replaces someone else's, and the save action's panel, alerts and failures.
#include "app/AppDelegate.h"
#include "app/Droplet.h"
#include "app/UserInterface.h"
#include "model/Destination.h"
#include "model/MediaItem.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopEntry.h"
#include "ProgramFolders.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// The rows in order are preset name, preset uuid, destination name and destination uuid, as the
// positions in the first test show. The destination name holds double quotes, so every save below
// also carries a quoted name into the script and the desktop entry.
const droplet::LauncherRows kRows{QStringLiteral("Apple 720p"), QStringLiteral("preset-uuid"),
                                  QStringLiteral("Movies \"folder\""), QStringLiteral("destination-uuid")};

// This uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
// return void. On failure it returns an empty string, so the caller goes on and fails at its own
// checks.
QString bundledTemplate()
{
    const Result<QString> text = droplet::templateText();
    EXPECT_TRUE(text.ok());
    return text.ok() ? text.value() : QString();
}

// Names a file could bring (an imported preset is named by whoever wrote it).
const QStringList kHostileNames{
    QStringLiteral("It's mine"),
    QStringLiteral("'; touch pwned; '"),
    QStringLiteral("$(touch pwned)"),
    QStringLiteral("`touch pwned`"),
    QStringLiteral("two\nlines"),
    QStringLiteral("back\\slash \"quoted\" $HOME %F"),
    QStringLiteral("Film \u00e0 la carte \u2192 \u6620\u753b"),
    QString(),
};

} // namespace

// printf '%s\0' writes each argument followed by a NUL byte. The names therefore come back byte
// for byte, however many quotes, blanks or line breaks they hold.
TEST(Droplet, TheScriptReadsBackEveryNameExactly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each placeholder sits inside single quotes, as in the bundled template. scriptText must keep
    // a quote or a substitution in a name from ending the string.
    const QString templ = QStringLiteral("printf '%s\\0' '<<PRESET_NAME>>' '<<DESTINATION_NAME>>' '<<PRESET_UUID>>' "
                                         "'<<DESTINATION_UUID>>' '<<PROGRAM>>'\n");
    // A name that reads like a placeholder stays a name.
    QStringList names = kHostileNames;
    // These names look like placeholders. They must come back unchanged, so a substituted value is
    // never searched again for placeholders.
    names << QStringLiteral("<<PROGRAM>>") << QStringLiteral("<<DESTINATION_NAME>>x");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The destination name gets a "to " prefix so the two name slots differ. A mix-up between
        // the two then shows in the words read back.
        const droplet::LauncherRows rows{name, QStringLiteral("u1"), QStringLiteral("to ") + name, QStringLiteral("u2")};
        // The program path holds an apostrophe, so the <<PROGRAM>> slot is quoted like the names.
        const Result<QString> script = droplet::scriptText(templ, rows, QStringLiteral("/opt/it's/tavlora"));
        ASSERT_TRUE(script.ok());
        const QString path = dir.filePath(QStringLiteral("s.sh"));
        ASSERT_TRUE(test::writeFileBytes(path, script.value().toUtf8()));
        QProcess sh;
        // The script runs in the temporary folder. A name that managed to run `touch pwned` would
        // leave that file there, which the last check in the loop looks for.
        sh.setWorkingDirectory(dir.path());
        sh.start(QStringLiteral("/bin/sh"), {path});
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
        // Five words each end in a NUL, so splitting gives five pieces plus the empty remainder
        // after the last NUL: six in all.
        const QList<QByteArray> words = sh.readAllStandardOutput().split('\0');
        ASSERT_EQ(words.size(), 6);
        EXPECT_EQ(QString::fromUtf8(words.at(0)), name);
        EXPECT_EQ(QString::fromUtf8(words.at(1)), QStringLiteral("to ") + name);
        EXPECT_EQ(QString::fromUtf8(words.at(2)), QStringLiteral("u1"));
        EXPECT_EQ(QString::fromUtf8(words.at(3)), QStringLiteral("u2"));
        EXPECT_EQ(QString::fromUtf8(words.at(4)), QStringLiteral("/opt/it's/tavlora"));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pwned"))));
    }
    // A shell argument cannot hold a NUL byte, so a name containing one is refused with BadName
    // instead of being cut short.
    const Result<QString> nul = droplet::scriptText(templ, {QStringLiteral("a") + QChar(0) + "b", {}, {}, {}}, {});
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().code, droplet::BadName);
}

TEST(Droplet, TheBundledTemplateHoldsItsPlaceholdersAndRefusesToRunWithoutFiles)
{
    const QString text = bundledTemplate();
    for (const char* placeholder : {"'<<PRESET_NAME>>'", "'<<DESTINATION_NAME>>'", "'<<PRESET_UUID>>'",
                                    "'<<DESTINATION_UUID>>'", "'<<PROGRAM>>'"})
        EXPECT_TRUE(text.contains(QLatin1String(placeholder))) << placeholder;

    // Without files the script ends before it looks for (or starts) the program.
    QTemporaryDir dir;
    // The launcher is saved with a program path that does not exist. It can only exit with 2 and
    // the "movie files" message if it stops before it looks for the program.
    const QString script = dir.filePath(QStringLiteral("launcher.sh"));
    const Result<droplet::SavedLauncher> saved =
        droplet::saveLauncher(text, script, kRows, QStringLiteral("/nonexistent/tavlora"));
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
    QProcess sh;
    // The script is started directly rather than through sh, so this also relies on saveLauncher
    // having made it executable.
    sh.start(script, {});
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(sh.exitCode(), 2);
    EXPECT_TRUE(sh.readAllStandardError().contains("movie files"));
}

// Whether the program is on the bus decides whether the script starts it. The bus's answer is read
// whole: a reader that stops early would make a long answer fail with SIGPIPE under "pipefail", and the
// script would start a second program beside the running one.
TEST(Droplet, TheScriptStartsTheProgramOnlyWhenItIsNotOnTheBus)
{
    for (const char* owner : {"true", "false"}) {
        SCOPED_TRACE(owner);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The bus answers NameHasOwner with a long reply and refuses everything else.
        test::StandInProgram dbusSend(QStringLiteral("dbus-send"),
                                      QByteArray("#!/bin/sh\ncase \"$*\" in\n*NameHasOwner*)\n"
                                                 "    printf '   boolean %s\\n' \"$OWNER\"\n"
                                                 "    head -c 1000000 /dev/zero | tr '\\0' x\n    echo ;;\n"
                                                 "*) exit 1 ;;\nesac\n"));
        ASSERT_TRUE(dbusSend.isValid());
        const QString started = dir.filePath(QStringLiteral("started"));
        const QString program = dir.filePath(QStringLiteral("tavlora"));
        ASSERT_TRUE(test::writeFileBytes(program, "#!/bin/sh\ntouch '" + started.toUtf8() + "'\n"));
        // The permissions are owner read, write and execute, so the launcher can run the file.
        ASSERT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString script = dir.filePath(QStringLiteral("launcher.sh"));
        ASSERT_TRUE(droplet::saveLauncher(bundledTemplate(), script, kRows, program).ok());
        // The script gets a file to pass on, so it goes past the check that ends a run without
        // files with exit code 2.
        const QString movie = dir.filePath(QStringLiteral("movie.mov"));
        ASSERT_TRUE(test::writeFileBytes(movie, "not a movie"));

        QProcess sh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OWNER"), QLatin1String(owner));
        env.insert(QStringLiteral("TAVLORA_START_WAIT"), QStringLiteral("1"));
        sh.setProcessEnvironment(env);
        // pipefail is given on bash's command line, so it holds for every pipeline the script
        // runs.
        sh.start(QStringLiteral("bash"), {QStringLiteral("-o"), QStringLiteral("pipefail"), script, movie});
        ASSERT_TRUE(sh.waitForFinished(30000));
        EXPECT_EQ(QFileInfo::exists(started), qstrcmp(owner, "false") == 0) << sh.readAllStandardError().toStdString();
    }
}

TEST(Droplet, TheSavedLauncherIsValidAndNeverReplacesAnotherEntry)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templ = bundledTemplate();
    // The script name holds blanks. The desktop entry is expected beside it with the same base
    // name and a .desktop suffix.
    const QString script = dir.filePath(QStringLiteral("Apple 720p to Movies.sh"));
    const Result<droplet::SavedLauncher> saved = droplet::saveLauncher(templ, script, kRows, QStringLiteral("/usr/bin/tavlora"));
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
    EXPECT_EQ(saved.value().script, script);
    EXPECT_EQ(saved.value().desktopEntry, dir.filePath(QStringLiteral("Apple 720p to Movies.desktop")));
    for (const QString& path : {saved.value().script, saved.value().desktopEntry})
        EXPECT_TRUE(QFileInfo(path).isExecutable()) << path.toStdString();
    EXPECT_TRUE(test::fileBytes(script).contains("PRESET='preset-uuid'"));
    const QByteArray entry = test::fileBytes(saved.value().desktopEntry);
    // The Exec line double-quotes the script path because of its blanks. %F is the desktop entry
    // field code that passes the chosen files.
    EXPECT_TRUE(entry.contains("Exec=\"" + script.toUtf8() + "\" %F")) << entry.toStdString();
    // desktop-file-validate is only run where it is installed; an empty string means no
    // complaints.
    if (test::installed(QStringLiteral("desktop-file-validate"))) {
        EXPECT_EQ(test::desktopEntryComplaints(saved.value().desktopEntry), QString());
    }

    // Saved again, for other rows: the entry that starts this script is replaced in place.
    const droplet::LauncherRows other{QStringLiteral("Phone"), QStringLiteral("p2"), QStringLiteral("Server"), QStringLiteral("d2")};
    // Saving over the same script keeps the folder at two files. The existing entry's Name is
    // rewritten to "<preset> to <destination>".
    ASSERT_TRUE(droplet::saveLauncher(templ, script, other, QStringLiteral("/usr/bin/tavlora")).ok());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(test::fileBytes(saved.value().desktopEntry).contains("Name=Phone to Server"));

    // Someone else's entry of the launcher's name is kept, and the launcher's takes a free name beside it.
    const QString mine = dir.filePath(QStringLiteral("Other to Movies.desktop"));
    // This hand-written entry takes the name the launcher's entry would get, but its Exec starts
    // something else.
    const QByteArray mineText("[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n");
    ASSERT_TRUE(test::writeFileBytes(mine, mineText));
    const Result<droplet::SavedLauncher> beside =
        droplet::saveLauncher(templ, dir.filePath(QStringLiteral("Other to Movies.sh")), kRows, {});
    ASSERT_TRUE(beside.ok());
    EXPECT_NE(beside.value().desktopEntry, mine);
    EXPECT_EQ(test::fileBytes(mine), mineText);
}

TEST(Droplet, ALauncherThatCannotBeSavedLeavesTheChosenFileAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path a desktop entry cannot hold (a control character): refused before the file is touched.
    const QString script = dir.filePath(QStringLiteral("bell\x07.sh"));
    // The file already holds the user's content, which must survive the refused save unchanged.
    ASSERT_TRUE(test::writeFileBytes(script, "the user's own script\n"));
    const Result<droplet::SavedLauncher> saved = droplet::saveLauncher(bundledTemplate(), script, kRows, {});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, droplet::WriteFailed);
    EXPECT_TRUE(saved.error().message.contains(QStringLiteral("could not be saved:"))) << saved.error().message.toStdString();
    EXPECT_EQ(test::fileBytes(script), QByteArray("the user's own script\n"));
    // The count includes hidden files and must be one, so the refused save left no temporary or
    // half-written file beside the script.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

// chooseSaveFile records the folder and proposed name it was given and returns answer. An empty
// answer acts as a cancelled panel. Each alert is kept as a pair of message and informative text.
class SavePanelInterface : public UserInterface {
public:
    QString answer;
    QString folder, proposed;
    QList<QPair<QString, QString>> alerts;
    QString chooseSaveFile(const QString& f, const QString& name) override
    {
        folder = f;
        proposed = name;
        return answer;
    }
    void showAlert(const QString& message, const QString& informative) override { alerts.append({message, informative}); }
};

class SaveAsDropletTest : public testing::Test {
protected:
    // IsolatedHome keeps the delegate's files and settings out of the real home folder while the
    // fixture lives.
    test::IsolatedHome home;
    QTemporaryDir root;
    std::unique_ptr<AppDelegate> d;
    SavePanelInterface ui;
    MediaItem* item = nullptr;

    void SetUp() override
    {
        // The defaults are reset before the delegate is built, so no value stored by an earlier
        // test reaches it.
        UserDefaults::resetStandardUserDefaults();
        d = std::make_unique<AppDelegate>(test::programFoldersUnder(root));
        store::ManagedObjectContext* c = d->storeStack().managedObjectContext();
        ASSERT_NE(c, nullptr);
        // The preset "Phone" and destination "Movies" give the proposed launcher name "Phone to
        // Movies.sh" that the first test expects.
        auto* preset = c->insertNewObject<Preset>(QStringLiteral("Preset"));
        preset->setName(QStringLiteral("Phone"));
        auto* destination = c->insertNewObject<Destination>(QStringLiteral("Destination"));
        destination->setName(QStringLiteral("Movies"));
        item = c->insertNewObject<MediaItem>(QStringLiteral("MediaItem"));
        item->setInfile(QStringLiteral("/movies/a.mov"));
        item->setPresetWithoutCheckingForAltKey(preset);
        item->setDestinationWithoutCheckingForAltKey(destination);
        // The delegate is given the recording interface, so panels and alerts go to ui instead of
        // a real window.
        d->setUserInterface(&ui);
    }
    void TearDown() override
    {
        // ui is declared after d, so it would be destroyed first. The delegate is detached from it
        // and destroyed here, while ui still exists.
        d->setUserInterface(nullptr);
        d.reset();
        UserDefaults::resetStandardUserDefaults();
    }
};

} // namespace

TEST_F(SaveAsDropletTest, TheItemsActionSavesThroughThePanelAndSaysHowItWent)
{
    // Cancelled: nothing is written and nothing is said.
    item->saveAsDroplet();
    // The panel opens in the desktop folder and proposes "<preset> to <destination>.sh". answer is
    // still empty, so the save counts as cancelled and no alert is shown.
    EXPECT_EQ(ui.folder, bundle::desktopDir());
    EXPECT_EQ(ui.proposed, QStringLiteral("Phone to Movies.sh"));
    EXPECT_TRUE(ui.alerts.isEmpty());

    QTemporaryDir out;
    ui.answer = out.filePath(QStringLiteral("Phone to Movies.sh"));
    item->saveAsDroplet();
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(ui.alerts.first().first, QStringLiteral("Launcher successfully saved"));
    // A successful save leaves the script executable and a .desktop entry of the same base name
    // beside it.
    EXPECT_TRUE(QFileInfo(ui.answer).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("Phone to Movies.desktop"))));

    // A "folder" that is a file: the failure alert names the file and says why, and nothing is left.
    ui.alerts.clear();
    // "notes" is an ordinary file, so the path under it cannot be created as a folder.
    const QString notAFolder = out.filePath(QStringLiteral("notes"));
    ASSERT_TRUE(test::writeFileBytes(notAFolder, "x"));
    ui.answer = notAFolder + QStringLiteral("/Phone to Movies.sh");
    item->saveAsDroplet();
    ASSERT_EQ(ui.alerts.size(), 1);
    EXPECT_EQ(ui.alerts.first().first, QStringLiteral("Failed to save"));
    EXPECT_TRUE(ui.alerts.first().second.contains(QStringLiteral("could not be saved: "))) << ui.alerts.first().second.toStdString();
    // Three files remain: the script and entry from the earlier save, plus "notes". The failed
    // save added nothing.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(SaveAsDropletTest, AMissingTemplateOnlyLogs)
{
    QTemporaryDir emptyResources;
    // The previous value of TAVLORA_RESOURCES is kept so it can be restored right after the call.
    const QByteArray saved = qgetenv("TAVLORA_RESOURCES");
    // Resources now point at an empty folder, so the template cannot be found.
    qputenv("TAVLORA_RESOURCES", QFile::encodeName(emptyResources.path()));
    // MessageLog captures the messages logged while it lives, for the check at the end.
    test::MessageLog log;
    QTemporaryDir out;
    ui.answer = out.filePath(QStringLiteral("x.sh"));
    item->saveAsDroplet();
    qputenv("TAVLORA_RESOURCES", saved);
    EXPECT_TRUE(ui.alerts.isEmpty());
    // With no template, the panel is never opened, so chooseSaveFile never recorded a proposed
    // name.
    EXPECT_TRUE(ui.proposed.isEmpty()) << "no panel without a template";
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    bool logged = false;
    for (const auto& m : log.messages())
        logged = logged || m.text.contains(QStringLiteral("Couldn't make the launcher script"));
    EXPECT_TRUE(logged);
}
