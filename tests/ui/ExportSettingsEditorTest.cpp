// The export settings editor: every field writes its own key and nothing else (keys it does not know and
// keys left absent survive OK), a dictionary loads into the fields that show it, refused values keep the
// sheet open with a message beside their field, every way out but OK answers nothing, the one-line
// summary, the choices it offers (and that the exporter can really write each codec it offers), and a
// clip exported with settings made in the editor, judged by ffprobe.
#include "WidgetPictures.h"

#include "platform/movie/ExportSettings.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieExport.h"
#include "platform/movie/MovieExportComponent.h"
#include "ui/settings/ExportSettingsChoices.h"
#include "ui/settings/ExportSettingsEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tavlora;
using namespace tavlora::ui;
using namespace tavlora::ExportSettings;
using test::str;

namespace {

// Turns a settings map into compact JSON text for the failure messages, so a wrong answer prints
// every key and value, nested maps included.
std::string show(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
}

// N and M are deduced from the string literals, terminator included, so a four-character code such
// as "mpg4" gives N = 5; the default manufacturer "appl" fits M = 5. The component is looked up by
// both codes after osType converts them, and a missing one is recorded as a test failure naming
// the subtype.
template <size_t N, size_t M = 5>
const MovieExportComponent& component(const char (&subtype)[N], const char (&manufacturer)[M] = "appl")
{
    const MovieExportComponent* c = ExportComponents::componentWith(osType(subtype), osType(manufacturer));
    EXPECT_NE(c, nullptr) << subtype;
    return *c;
}

// The default settings of the MPEG-4, WAVE and AIFF components; cases pass them as
// componentDefaults, so the editor's fields start from them while the answer holds only what was
// loaded or edited.
QVariantMap mpeg4Defaults() { return component("mpg4").defaultSettings; }
QVariantMap waveDefaults() { return component("WAVE", "soun").defaultSettings; }
QVariantMap aiffDefaults() { return component("AIFF", "soun").defaultSettings; }

// Finds a child of the editor by object name and type; a missing or differently typed widget is
// recorded as a failure with its name, and nullptr comes back.
template <typename W>
W* field(QWidget& editor, const char* name)
{
    W* w = editor.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// An entry counts as choosable only when the combo's model is a QStandardItemModel, the data is
// listed, and that row's item is enabled. Any other model, or data not in the list, gives false. A
// codec this FFmpeg lacks, listed but disabled, therefore gives false.
bool itemEnabled(QComboBox* combo, const QVariant& data)
{
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    const int index = combo->findData(data);
    return model && index >= 0 && model->item(index)->isEnabled();
}

// Picks an entry as a user can: only one that is enabled.
void choose(QWidget& editor, const char* popUp, const QVariant& data)
{
    // ASSERT_* inside this void helper returns only from the helper. The calling case still runs
    // on after a failed pick, but the test is marked failed. setCurrentIndex goes through the same
    // signals a user's pick would.
    auto* combo = field<QComboBox>(editor, popUp);
    const int index = combo->findData(data);
    ASSERT_GE(index, 0) << popUp << " has no " << data.toString().toStdString();
    ASSERT_TRUE(itemEnabled(combo, data)) << popUp << ": " << data.toString().toStdString() << " cannot be chosen";
    combo->setCurrentIndex(index);
}

// What the editor shows for a key, read off its widgets the way a user reads them.
QVariant shown(QWidget& e, const QString& key)
{
    // text reads a line edit and data reads a combo's current item data. Each key maps to the
    // widget that shows it, converted to the type the dictionary holds.
    auto text = [&](const char* name) { return field<QLineEdit>(e, name)->text(); };
    auto data = [&](const char* name) { return field<QComboBox>(e, name)->currentData(); };
    if (key == kContainer) return data("containerPopUp");
    if (key == kFastStart) return field<QCheckBox>(e, "fastStartCheckBox")->isChecked();
    if (key == kVideoEnabled) return field<QGroupBox>(e, "videoGroup")->isChecked();
    if (key == kVideoCodec) return data("videoCodecPopUp");
    if (key == kWidth) return text("widthField").toInt();
    if (key == kHeight) return text("heightField").toInt();
    // The frame rate combo is editable. When the text matches a listed entry, that entry's data is
    // used, so 29.97 on screen reads back as the exact 30000/1001. Text that matches no entry,
    // such as a typed 7.5, is parsed as it stands.
    if (key == kFrameRate) {
        auto* rate = field<QComboBox>(e, "frameRatePopUp");
        const int index = rate->findText(rate->currentText());
        return index >= 0 ? rate->itemData(index).toDouble() : rate->currentText().toDouble();
    }
    // The field is in kbit/s and the key in bit/s. llround keeps fractions exact: "1234.567" ×
    // 1000 gives 1234567 rather than a truncated 1234566. With the quality button chosen, the key
    // reads as 0, meaning no bit rate.
    if (key == kVideoBitRate)
        return field<QRadioButton>(e, "bitRateButton")->isChecked() ? int(std::llround(text("videoBitRateField").toDouble() * 1000)) : 0;
    if (key == kVideoQuality) return field<QSpinBox>(e, "qualityField")->value();
    if (key == kKeyFrameInterval) return text("keyFrameIntervalField").toInt();
    if (key == kProfile) return data("profilePopUp");
    if (key == kLevel) return data("levelPopUp");
    if (key == kTwoPass) return field<QCheckBox>(e, "twoPassCheckBox")->isChecked();
    if (key == kAudioEnabled) return field<QGroupBox>(e, "audioGroup")->isChecked();
    // For PCM, the encoder name is rebuilt from the codec pop-up's byte order and the sample size
    // pop-up, because the sample size picks the encoder. Big-endian with 24 chosen reads back as
    // pcmEncoder({true, 24}). Any other codec is returned as chosen.
    if (key == kAudioCodec) {
        const QString codec = data("audioCodecPopUp").toString();
        const auto pcm = pcmFormat(codec);
        return pcm ? pcmEncoder({pcm->bigEndian, data("sampleSizePopUp").toInt()}) : codec;
    }
    if (key == kChannels) return data("channelsPopUp");
    if (key == kSampleRate) return data("sampleRatePopUp");
    // Entry 0's text stands for automatic and reads as 0. Anything else is kbit/s text times 1000,
    // so a typed "96" reads as 96000.
    if (key == kAudioBitRate) {
        auto* rate = field<QComboBox>(e, "audioBitRatePopUp");
        return rate->currentText() == rate->itemText(0) ? 0 : int(std::llround(rate->currentText().toDouble() * 1000));
    }
    if (key == kAudioSampleSize) return data("sampleSizePopUp");
    // A key no widget shows fails the test and yields an invalid QVariant, which equals no
    // expected value.
    ADD_FAILURE() << "no field for " << str(key);
    return {};
}

// Builds the request the controller would send, with a fixed title and component name. moviePath
// is empty unless a source clip is given; the export test passes one so that the source size label
// has something to show.
UserInterface::ExportSettingsRequest request(const QVariantMap& settings, const QVariantMap& defaults,
                                             const QString& moviePath = {})
{
    UserInterface::ExportSettingsRequest r;
    r.title = QStringLiteral("Holiday");
    r.componentName = QStringLiteral("MPEG-4");
    r.settings = settings;
    r.componentDefaults = defaults;
    r.moviePath = moviePath;
    return r;
}

// The editor run as the controller runs it, on a window, with its answers counted.
struct Session {
    // The parent the sheet is opened on; it is shown first so the sheet can be window modal over
    // it.
    QWidget window;
    // Becomes null once the sheet deletes itself, which the tests use to see that the sheet went
    // away.
    QPointer<ExportSettingsEditor> editor;
    // Counts callback calls; every way out is expected to answer exactly once, and a refused OK
    // not at all.
    int answers = 0;
    // Holds the last answer. After a call, nullopt means the sheet was dismissed without settings.
    std::optional<QVariantMap> answer;

    // The callback captures this, so answers land in this Session's fields. The checks require
    // that runExportSettingsEditor hands back an ExportSettingsEditor, already visible and window
    // modal.
    explicit Session(const UserInterface::ExportSettingsRequest& r)
    {
        window.resize(400, 300);
        window.show();
        editor = qobject_cast<ExportSettingsEditor*>(runExportSettingsEditor(&window, r, [this](std::optional<QVariantMap> s) {
            ++answers;
            answer = std::move(s);
        }));
        EXPECT_NE(editor.data(), nullptr);
        EXPECT_TRUE(editor && editor->isVisible());
        EXPECT_EQ(editor ? editor->windowModality() : Qt::NonModal, Qt::WindowModal);
    }
    // OK; true when the sheet closed (it deletes itself a turn later).
    bool ok()
    {
        // Visibility is read before the event loop turns. Once the deferred deletion has run, the
        // QPointer is null and editor-> could no longer be used.
        editor->okButton()->click();
        const bool closed = !editor->isVisible();
        test::turnEventLoop(3);
        return closed;
    }
};

// ---------------------------------------------------------------------------------------------------
// The round trip through the dictionary

struct FieldCase {
    // Names the case for SCOPED_TRACE.
    const char* name;
    // The settings loaded into the editor before the change.
    QVariantMap start;
    // Component defaults that fill the fields for keys absent from start.
    QVariantMap defaults;
    // Acts on the editor's widgets the way a user would, through their own setters or typed keys.
    std::function<void(ExportSettingsEditor&)> change;
    QVariantMap written; // exactly the keys the change writes over start
};

// Each case opens a session, applies its change and presses OK. The sheet must close with one
// answer equal to start with the written keys laid over it, and that answer must validate. A
// second editor loaded from the answer must then show the written values.
TEST(ExportSettingsEditorTest, EachFieldWritesItsOwnKeyAndLoadsBack)
{
    const QVariantMap mp4 = mpeg4Defaults();
    // Profile and level cases start on libx264 because those pop-ups are shown only for codecs
    // that take them; mpeg4, the MPEG-4 default, takes none.
    const QVariantMap x264 = {{kVideoCodec, QStringLiteral("libx264")}};
    const FieldCase cases[] = {
        {"container", {}, mp4, [](auto& e) { choose(e, "containerPopUp", "matroska"); }, {{kContainer, "matroska"}}},
        {"fast start", {}, mp4, [](auto& e) { field<QCheckBox>(e, "fastStartCheckBox")->setChecked(true); }, {{kFastStart, true}}},
        {"video off", {}, mp4, [](auto& e) { field<QGroupBox>(e, "videoGroup")->setChecked(false); }, {{kVideoEnabled, false}}},
        {"video codec", {}, mp4, [](auto& e) { choose(e, "videoCodecPopUp", "libx264"); }, {{kVideoCodec, "libx264"}}},
        {"width", {}, mp4, [](auto& e) { QTest::keyClicks(field<QLineEdit>(e, "widthField"), "640"); }, {{kWidth, 640}}},
        {"height", {}, mp4, [](auto& e) { field<QLineEdit>(e, "heightField")->setText("360"); }, {{kHeight, 360}}},
        {"size back to the source's", {{kWidth, 320}, {kHeight, 240}}, mp4,
         [](auto& e) { field<QLineEdit>(e, "widthField")->clear(); field<QLineEdit>(e, "heightField")->clear(); },
         {{kWidth, 0}, {kHeight, 0}}},
        {"listed frame rate", {}, mp4, [](auto& e) { choose(e, "frameRatePopUp", 30000.0 / 1001); }, {{kFrameRate, 30000.0 / 1001}}},
        {"typed frame rate", {}, mp4, [](auto& e) { field<QComboBox>(e, "frameRatePopUp")->setEditText("7,5"); }, {{kFrameRate, 7.5}}},
        {"frame rate back to the source's", {{kFrameRate, 15.0}}, mp4, [](auto& e) { choose(e, "frameRatePopUp", 0.0); },
         {{kFrameRate, 0.0}}},
        {"bit rate", {}, mp4,
         [](auto& e) {
             field<QRadioButton>(e, "bitRateButton")->setChecked(true);
             field<QLineEdit>(e, "videoBitRateField")->setText("1500");
         },
         {{kVideoBitRate, 1500000}}},
        {"quality instead of a bit rate", {{kVideoBitRate, 2000000}}, mp4,
         [](auto& e) {
             field<QRadioButton>(e, "qualityButton")->setChecked(true);
             field<QSpinBox>(e, "qualityField")->setValue(80);
         },
         {{kVideoBitRate, 0}, {kVideoQuality, 80}}},
        {"key frames", {}, mp4, [](auto& e) { field<QLineEdit>(e, "keyFrameIntervalField")->setText("48"); }, {{kKeyFrameInterval, 48}}},
        {"profile", x264, mp4, [](auto& e) { choose(e, "profilePopUp", "high"); }, {{kProfile, "high"}}},
        {"level", x264, mp4, [](auto& e) { choose(e, "levelPopUp", "4.1"); }, {{kLevel, "4.1"}}},
        {"profile back to automatic", {{kVideoCodec, "libx264"}, {kProfile, "baseline"}}, mp4,
         [](auto& e) { choose(e, "profilePopUp", QString()); }, {{kProfile, ""}}},
        {"two passes", {}, mp4, [](auto& e) { field<QCheckBox>(e, "twoPassCheckBox")->setChecked(true); }, {{kTwoPass, true}}},
        {"sound off", {}, mp4, [](auto& e) { field<QGroupBox>(e, "audioGroup")->setChecked(false); }, {{kAudioEnabled, false}}},
        {"sound codec", {}, mp4, [](auto& e) { choose(e, "audioCodecPopUp", "libmp3lame"); }, {{kAudioCodec, "libmp3lame"}}},
        {"channels", {}, mp4, [](auto& e) { choose(e, "channelsPopUp", 1); }, {{kChannels, 1}}},
        {"sample rate", {}, mp4, [](auto& e) { choose(e, "sampleRatePopUp", 22050); }, {{kSampleRate, 22050}}},
        {"sound bit rate", {}, mp4, [](auto& e) { field<QComboBox>(e, "audioBitRatePopUp")->setEditText("96"); }, {{kAudioBitRate, 96000}}},
        {"sound bit rate back to automatic", {{kAudioBitRate, 256000}}, mp4,
         [](auto& e) { field<QComboBox>(e, "audioBitRatePopUp")->setCurrentIndex(0); }, {{kAudioBitRate, 0}}},
        {"sample size picks the PCM encoder", {}, waveDefaults(), [](auto& e) { choose(e, "sampleSizePopUp", 24); },
         {{kAudioSampleSize, 24}, {kAudioCodec, "pcm_s24le"}}},
        {"PCM byte order", {}, aiffDefaults(), [](auto& e) { choose(e, "audioCodecPopUp", "pcm_s16le"); },
         {{kAudioCodec, "pcm_s16le"}}},
        {"eight-bit big-endian PCM is signed", {}, aiffDefaults(), [](auto& e) { choose(e, "sampleSizePopUp", 8); },
         {{kAudioCodec, "pcm_s8"}, {kAudioSampleSize, 8}}},
    };
    // Every case gets a fresh Session, so no edit or answer carries over from one case to the
    // next.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(request(c.start, c.defaults));
        ASSERT_TRUE(session.editor);
        c.change(*session.editor);
        // Problems are read before ok(), which lets the sheet delete itself. They go into the
        // failure message if OK is refused.
        const QStringList refused = session.editor->problems().values();
        ASSERT_TRUE(session.ok()) << str(refused.join(" / "));
        ASSERT_EQ(session.answers, 1);
        ASSERT_TRUE(session.answer);
        // merged(start, written) is the exact expected answer, so any extra key the editor writes
        // fails the case. Clearing a size over {320, 240} must write explicit zeros, not drop the
        // keys.
        EXPECT_EQ(*session.answer, ExportSettings::merged(c.start, c.written)) << show(*session.answer);
        Error error;
        EXPECT_TRUE(ExportSettings::validate(*session.answer, &error)) << str(error.message);

        // Loaded again, the fields show what was written.
        ExportSettingsEditor again(request(*session.answer, c.defaults));
        // Only the written keys are compared, read back through shown() as a user would read them.
        for (auto it = c.written.begin(); it != c.written.end(); ++it)
            EXPECT_EQ(shown(again, it.key()), it.value()) << str(it.key());
    }
}

// Loads a full dictionary, with values not on the pop-ups' lists and keys the editor has no field
// for, then checks what the fields show and what comes back.
TEST(ExportSettingsEditorTest, ADictionaryShowsInTheFieldsAndComesBackWhole)
{
    // Values off the pop-ups' lists among them, and keys the editor does not know.
    const QVariantMap full = {
        {kContainer, "mov"},        {kFastStart, true},      {kVideoEnabled, true},    {kVideoCodec, "libx264"},
        {kWidth, 854},              {kHeight, 480},          {kFrameRate, 7.5},        {kVideoBitRate, 1234567},
        {kVideoQuality, 35},        {kKeyFrameInterval, 90}, {kProfile, "main"},       {kLevel, "3.1"},
        {kTwoPass, true},           {kAudioEnabled, true},   {kAudioCodec, "aac"},     {kChannels, 3},
        {kSampleRate, 37800},       {kAudioBitRate, 112000}, {"vendorNote", "kept as it is"},
        {"nested", QVariantMap{{"a", 1}}},
    };
    // Built directly rather than through a Session, so it is neither shown nor answers; settings()
    // is read straight off it.
    ExportSettingsEditor editor(request(full, mpeg4Defaults()));
    for (auto it = full.begin(); it != full.end(); ++it) {
        // The two unknown keys have no widget, and shown() would fail on them.
        if (it.key() == "vendorNote" || it.key() == "nested")
            continue;
        // Each known key's widget must show its value, even one off its pop-up's list.
        EXPECT_EQ(shown(editor, it.key()), it.value()) << str(it.key());
    }
    // 3 channels and 37800 Hz are not on the pop-ups' lists; the pop-ups' texts must still show
    // them, 37800 Hz as something containing "37.8".
    EXPECT_TRUE(field<QComboBox>(editor, "channelsPopUp")->currentText().contains("3"));
    EXPECT_TRUE(field<QComboBox>(editor, "sampleRatePopUp")->currentText().contains("37.8"));
    // With no edit, settings() returns the dictionary whole, unknown keys and nested maps
    // included.
    EXPECT_EQ(editor.settings(), full) << show(editor.settings());

    // Loading another dictionary starts the edit afresh from it.
    const QVariantMap pcm = {{kAudioCodec, "pcm_s24be"}, {kVideoEnabled, false}, {kChannels, 2}};
    // setSettings replaces the whole edit. Keys of full such as kContainer "mov" must not survive
    // into settings().
    editor.setSettings(pcm);
    EXPECT_EQ(shown(editor, kAudioCodec), "pcm_s24be");
    // The sample size is read off the PCM encoder's name: pcm_s24be shows 24.
    EXPECT_EQ(shown(editor, kAudioSampleSize), 24);
    EXPECT_FALSE(shown(editor, kVideoEnabled).toBool());
    EXPECT_EQ(editor.settings(), pcm) << show(editor.settings());
}

// Pressing OK without touching a field must answer the loaded dictionary unchanged, whatever the
// defaults and however odd the values.
TEST(ExportSettingsEditorTest, OKWithoutEditsGivesBackExactlyWhatCameIn)
{
    struct Case {
        std::string name;
        QVariantMap start;
        QVariantMap defaults;
    };
    std::vector<Case> cases;
    for (const MovieExportComponent& c : ExportComponents::all()) // absent keys stay absent, whatever the defaults
        cases.push_back({"empty over " + c.name.toStdString(), {}, c.defaultSettings});
    // Empty defaults: the fields have nothing to fill in from.
    cases.push_back({"no defaults known", {}, {}});
    cases.push_back({"unknown keys only", {{"vendorNote", "x"}, {"future", QVariantList{1, 2}}}, mpeg4Defaults()});
    // Explicit zeros and an empty profile must come back as zeros and an empty string, not be
    // dropped in favour of the M4V component's defaults.
    cases.push_back({"zeros that override the defaults", {{kWidth, 0}, {kHeight, 0}, {kSampleRate, 0}, {kProfile, ""}},
                     component("M4V ").defaultSettings});
    // 1500500 bit/s is 1500.5 kbit/s and 96100 is 96.1 kbit/s. An untouched field must not round
    // these to whole kbit/s.
    cases.push_back({"a bit rate that is no whole kbit/s", {{kVideoBitRate, 1500500}, {kAudioBitRate, 96100}}, mpeg4Defaults()});
    // A profile value the lists do not know, on a codec that takes profiles, still comes back
    // untouched.
    cases.push_back({"an unknown profile of a codec that takes one", {{kVideoCodec, "libx264"}, {kProfile, "high10"}}, mpeg4Defaults()});
    // String values for profile and level on a codec that takes neither come back as they were
    // loaded.
    cases.push_back({"a profile for a codec that takes none", {{kProfile, "high"}, {kLevel, "4.1"}}, mpeg4Defaults()});
    // A PCM encoder that pcmFormat does not recognise, with its sample size, comes back unchanged.
    cases.push_back({"an odd PCM", {{kAudioCodec, "pcm_f32le"}, {kAudioSampleSize, 32}}, waveDefaults()});
    // Every case here must close on OK and answer exactly its start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(request(c.start, c.defaults));
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(session.answers, 1);
        ASSERT_TRUE(session.answer);
        EXPECT_EQ(*session.answer, c.start) << show(*session.answer);
    }
}

// ---------------------------------------------------------------------------------------------------
// Refusals and the ways out

TEST(ExportSettingsEditorTest, OKRefusesBadValuesBesideTheirFieldAndStaysOpen)
{
    // The MPEG-4 defaults are shared by most of the refusal cases below.
    const QVariantMap mp4 = mpeg4Defaults();
    // Makes a change that sets the named line edit. [=] copies the two pointers, which point at
    // string literals and so stay valid while the case runs.
    auto text = [](const char* name, const char* value) {
        return [=](ExportSettingsEditor& e) { field<QLineEdit>(e, name)->setText(QString::fromUtf8(value)); };
    };
    // Only the first key of written is used. It names the message expected to show; the values are
    // unused.
    const FieldCase cases[] = {
        // `written` holds the key whose message shows
        {"negative width", {}, mp4, text("widthField", "-20"), {{kWidth, 0}}},
        {"absurd height", {}, mp4, text("heightField", "100000"), {{kHeight, 0}}},
        {"a size that is no number", {}, mp4, text("widthField", "wide"), {{kWidth, 0}}},
        {"a frame rate of 0.001", {}, mp4, [](auto& e) { field<QComboBox>(e, "frameRatePopUp")->setEditText("0.001"); },
         {{kFrameRate, 0}}},
        {"a bit rate of 0 with quality unset", {}, mp4,
         [](auto& e) {
             field<QRadioButton>(e, "bitRateButton")->setChecked(true);
             field<QLineEdit>(e, "videoBitRateField")->setText("0");
         },
         {{kVideoBitRate, 0}}},
        {"an empty bit rate", {}, mp4, [](auto& e) { field<QRadioButton>(e, "bitRateButton")->setChecked(true); },
         {{kVideoBitRate, 0}}},
        {"negative key frame interval", {}, mp4, text("keyFrameIntervalField", "-1"), {{kKeyFrameInterval, 0}}},
        {"negative sound bit rate", {}, mp4, [](auto& e) { field<QComboBox>(e, "audioBitRatePopUp")->setEditText("-5"); },
         {{kAudioBitRate, 0}}},
        {"H.263 at a size it cannot write", {}, component("3gpp").defaultSettings,
         [](auto& e) { field<QLineEdit>(e, "widthField")->setText("320"); field<QLineEdit>(e, "heightField")->setText("240"); },
         {{kWidth, 0}}},
        {"an encoder this FFmpeg lacks", {{kVideoCodec, "no_such_encoder"}}, mp4, [](auto&) {}, {{kVideoCodec, 0}}},
        {"a codec the container cannot carry", {}, mp4,
         [](auto& e) {
             // webm refuses mpeg4, the codec shown from the MPEG-4 defaults. Sound is turned off
             // so the video codec's message is the only one expected.
             choose(e, "containerPopUp", "webm");
             field<QGroupBox>(e, "audioGroup")->setChecked(false);
         },
         {{kVideoCodec, 0}}},
        {"a sound codec the container cannot carry", {}, waveDefaults(), [](auto& e) { choose(e, "containerPopUp", "mp3"); },
         {{kAudioCodec, 0}}},
        {"video turned on without a codec", {}, waveDefaults(),
         [](auto& e) { field<QGroupBox>(e, "videoGroup")->setChecked(true); }, {{kVideoCodec, 0}}},
        {"neither video nor sound", {}, mp4,
         [](auto& e) {
             // With both groups off, the refusal belongs to no single field; the case keys its
             // message by the empty string.
             field<QGroupBox>(e, "videoGroup")->setChecked(false);
             field<QGroupBox>(e, "audioGroup")->setChecked(false);
         },
         {{"", 0}}},
        {"a stored value out of range, shown as it is", {{kChannels, 12}}, mp4, [](auto&) {}, {{kChannels, 0}}},
    };
    // Each case checks the refusal before and after OK, then leaves through Cancel.
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(request(c.start, c.defaults));
        ASSERT_TRUE(session.editor);
        ExportSettingsEditor& e = *session.editor;
        c.change(e);
        // For the neither-video-nor-sound case this key is the empty string, so the general
        // message is the one looked up.
        const QString key = c.written.firstKey();
        // The problem is already known before OK is pressed.
        EXPECT_TRUE(e.problems().contains(key)) << str(e.problems().keys().join(','));
        // A refused OK keeps the sheet open and answers nothing.
        ASSERT_FALSE(session.ok()) << "the sheet closed";
        EXPECT_EQ(session.answers, 0);
        // The message label tied to the key must exist, be visible and carry text.
        QLabel* message = e.messageLabel(key);
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_FALSE(message->text().isEmpty());
        // Every other label whose object name ends in "Message" must stay hidden, so exactly one
        // message shows per refusal.
        for (QLabel* other : e.findChildren<QLabel*>()) {
            if (other != message && other->objectName().endsWith("Message")) {
                EXPECT_FALSE(other->isVisible()) << str(other->objectName()) << ": " << str(other->text());
            }
        }

        // Cancel after a refusal still answers once, with nullopt. The sheet deletes itself once
        // the event loop has turned.
        e.cancelButton()->click();
        test::turnEventLoop(3);
        EXPECT_EQ(session.answers, 1);
        EXPECT_FALSE(session.answer.has_value());
        EXPECT_TRUE(session.editor.isNull()) << "the sheet deletes itself";
    }
}

// Imported presets can carry values of the wrong type. One the sheet shows as something valid is
// answered as shown; one whose field is hidden or off is dropped, so the component's default applies.
// Either way OK closes, and the other keys come back as they were.
TEST(ExportSettingsEditorTest, StoredValuesOfTheWrongTypeAreAnsweredAsShownOrDropped)
{
    // Each case starts from a dictionary that fails validate and lists the answer OK must give.
    const QVariantMap mp4 = mpeg4Defaults();
    const QVariantMap x264 = {{kVideoCodec, "libx264"}};
    struct Case {
        const char* name;
        QVariantMap start;
        QVariantMap defaults;
        QVariantMap answer;
    };
    const Case cases[] = {
        {"a profile for a codec that takes none", {{kVideoCodec, "mpeg4"}, {kProfile, 5}, {"vendorNote", "x"}}, mp4,
         {{kVideoCodec, "mpeg4"}, {"vendorNote", "x"}}},
        {"a level for a codec that takes none", {{kVideoCodec, "mpeg4"}, {kLevel, 3.1}}, mp4, {{kVideoCodec, "mpeg4"}}},
        {"two passes for a codec that takes none", {{kVideoCodec, "libx265"}, {kTwoPass, 1}}, mp4,
         {{kVideoCodec, "libx265"}}},
        {"a sound bit rate for PCM", {{kAudioBitRate, "lots"}, {kChannels, 2}}, waveDefaults(), {{kChannels, 2}}},
        {"a picture key with the video off", {{kVideoEnabled, false}, {kWidth, "wide"}}, mp4, {{kVideoEnabled, false}}},
        {"two passes shown checked", {{kVideoCodec, "libx264"}, {kTwoPass, "yes"}}, mp4,
         {{kVideoCodec, "libx264"}, {kTwoPass, true}}},
        {"channels shown as the source's", {{kChannels, "two"}, {kWidth, 320}}, mp4, {{kChannels, 0}, {kWidth, 320}}},
        {"a sample rate shown as 44.1 kHz", {{kSampleRate, "44100"}}, mp4, {{kSampleRate, 44100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        // A precondition: the case is meaningful only if start really holds a bad value.
        ASSERT_FALSE(ExportSettings::validate(c.start, &error)) << "the case needs a bad value";
        Session session(request(c.start, c.defaults));
        ASSERT_TRUE(session.editor);
        // settings() already equals the expected answer before OK, so the wrong-typed values are
        // shown as valid ones or dropped at load time.
        EXPECT_EQ(session.editor->settings(), c.answer) << show(session.editor->settings());
        const QStringList refused = session.editor->problems().values();
        // OK must close here, since nothing the sheet shows is refused.
        ASSERT_TRUE(session.ok()) << str(refused.join(" / "));
        ASSERT_EQ(session.answers, 1);
        ASSERT_TRUE(session.answer) << "OK answers the settings";
        EXPECT_EQ(*session.answer, c.answer) << show(*session.answer);
        // Whatever came in, the answer must validate.
        EXPECT_TRUE(ExportSettings::validate(*session.answer, &error)) << str(error.message);
    }
}

// Once OK has been refused, the width message tracks the edits without another OK, and a later OK
// succeeds.
TEST(ExportSettingsEditorTest, MessagesFollowTheEditsOnceOKWasRefused)
{
    Session session(request({}, mpeg4Defaults()));
    ExportSettingsEditor& e = *session.editor;
    auto* width = field<QLineEdit>(e, "widthField");
    width->setText("-1");
    // -1 is refused; the sheet stays open and the width message shows.
    EXPECT_FALSE(session.ok());
    EXPECT_TRUE(e.messageLabel(kWidth)->isVisible());
    // The refusal moves the focus to the refused field.
    EXPECT_EQ(e.focusWidget(), width);
    width->setText("640");
    // Valid text hides the message at once.
    EXPECT_FALSE(e.messageLabel(kWidth)->isVisible());
    EXPECT_EQ(session.answers, 0);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(session.answers, 1);
    // The start was empty, so the answer is only the edited width.
    EXPECT_EQ(*session.answer, (QVariantMap{{kWidth, 640}}));
}

// Four ways of leaving without OK, each with an edit pending; each must answer exactly once, with
// nullopt, and leave the sheet deleted.
TEST(ExportSettingsEditorTest, CancelEscapeAndClosingAnswerNothingOnce)
{
    struct Case {
        const char* name;
        std::function<void(Session&)> end;
    };
    const Case cases[] = {
        {"Cancel", [](Session& s) { s.editor->cancelButton()->click(); }},
        {"Escape", [](Session& s) { QTest::keyClick(s.editor, Qt::Key_Escape); }},
        {"closed", [](Session& s) { s.editor->close(); }},
        {"deleted with an edit pending", [](Session& s) { delete s.editor.data(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(request({{kWidth, 320}}, mpeg4Defaults()));
        // The pending edit over width 320 must not leak out as an answer.
        field<QLineEdit>(*session.editor, "widthField")->setText("640");
        c.end(session);
        // Lets a deferred deletion run before the checks.
        test::turnEventLoop(3);
        // One answer per way out, never two, even when closing and deleting both happen.
        EXPECT_EQ(session.answers, 1);
        EXPECT_FALSE(session.answer.has_value());
        EXPECT_TRUE(session.editor.isNull());
    }
}

// ---------------------------------------------------------------------------------------------------
// What the editor offers

TEST(ExportSettingsEditorTest, FieldsOfferOnlyWhatTheCodecAndContainerTake)
{
    // Opens on the MPEG-4 defaults and walks codec and container changes, checking what each
    // pop-up enables and which fields show.
    Session session(request({}, mpeg4Defaults()));
    ExportSettingsEditor& e = *session.editor;
    // isVisibleTo(&e) judges visibility relative to the editor alone, so a field hidden by the
    // editor reads false even while the sheet is on screen.
    auto visible = [&](const char* name) { return field<QWidget>(e, name)->isVisibleTo(&e); };

    // The component's default container first; codecs this FFmpeg lacks listed but not choosable.
    EXPECT_EQ(field<QComboBox>(e, "containerPopUp")->itemData(0).toString(), "mp4");
    auto* video = field<QComboBox>(e, "videoCodecPopUp");
    EXPECT_TRUE(itemEnabled(video, "mpeg4"));
    // libx265 is choosable exactly when this FFmpeg build has the encoder.
    EXPECT_EQ(itemEnabled(video, "libx265"), hasEncoder("libx265", MediaKind::Video));
    auto* audio = field<QComboBox>(e, "audioCodecPopUp");
    EXPECT_TRUE(itemEnabled(audio, "libmp3lame"));

    EXPECT_FALSE(visible("profilePopUp")) << "mpeg4 takes no profile";
    EXPECT_TRUE(visible("twoPassCheckBox"));
    EXPECT_TRUE(field<QCheckBox>(e, "fastStartCheckBox")->isEnabled());
    EXPECT_TRUE(visible("audioBitRatePopUp"));
    EXPECT_FALSE(visible("sampleSizePopUp"));

    // libx264 takes a profile and a level, so both pop-ups appear.
    choose(e, "videoCodecPopUp", "libx264");
    EXPECT_TRUE(visible("profilePopUp"));
    EXPECT_TRUE(visible("levelPopUp"));
    // avi disables the fast start box.
    choose(e, "containerPopUp", "avi");
    EXPECT_FALSE(field<QCheckBox>(e, "fastStartCheckBox")->isEnabled());
    choose(e, "containerPopUp", "webm");
    // webm disables mpeg4 and libmp3lame. libx264, the codec in use, stays enabled though webm
    // does not carry it, and remains the current choice.
    EXPECT_FALSE(itemEnabled(video, "mpeg4"));
    EXPECT_TRUE(itemEnabled(video, "libx264")) << "the codec in use stays choosable";
    EXPECT_FALSE(itemEnabled(audio, "libmp3lame"));
    EXPECT_TRUE(itemEnabled(audio, "libopus"));
    EXPECT_EQ(field<QComboBox>(e, "videoCodecPopUp")->currentData().toString(), "libx264");
    // With PCM in mov, the bit rate pop-up hides and the sample size pop-up shows.
    choose(e, "containerPopUp", "mov");
    choose(e, "audioCodecPopUp", "pcm_s16le");
    EXPECT_FALSE(visible("audioBitRatePopUp"));
    EXPECT_TRUE(visible("sampleSizePopUp"));

    // The summary follows the edits.
    field<QLineEdit>(e, "widthField")->setText("640");
    field<QLineEdit>(e, "heightField")->setText("360");
    // The summary label must equal exportSettingsSummary of the current settings over the same
    // defaults. With 640 × 360 it starts "H.264 640×360" and mentions PCM.
    EXPECT_EQ(e.summaryLabel()->text(), exportSettingsSummary(e.settings(), mpeg4Defaults()));
    EXPECT_TRUE(e.summaryLabel()->text().startsWith(QStringLiteral("H.264 640\u00D7360"))) << str(e.summaryLabel()->text());
    EXPECT_TRUE(e.summaryLabel()->text().contains("PCM")) << str(e.summaryLabel()->text());
}

// A profile or level goes along to another codec only where that codec lists it: x265 refuses x264's
// "high" at export. One the lists do not know stays only with the codec it was loaded for; a value any
// other way in that the codec does not list is refused.
TEST(ExportSettingsEditorTest, AProfileOrLevelOffTheListStaysOnlyWithItsOwnCodec)
{
    // Each case moves a profile or level to a codec that takes the key but does not list the
    // value, then back to libx264.
    const struct {
        const char* name;
        QString key;
        QVariantMap start;
        const char* other; // a codec that takes the key but does not list the value
    } cases[] = {
        {"a listed profile", kProfile, {{kVideoCodec, "libx264"}, {kProfile, "high"}}, "libx265"},
        {"an unlisted profile", kProfile, {{kVideoCodec, "libx264"}, {kProfile, "high10"}}, "libx265"},
        {"a listed level", kLevel, {{kVideoCodec, "libx264"}, {kLevel, "4.2"}}, "libvpx-vp9"},
        {"an unlisted level", kLevel, {{kVideoCodec, "libx264"}, {kLevel, "9.9"}}, "libvpx-vp9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value loaded with libx264, expected back once libx264 is chosen again.
        const QString value = c.start.value(c.key).toString();
        Session session(request(c.start, mpeg4Defaults()));
        ExportSettingsEditor& e = *session.editor;
        const char* popUp = c.key == kProfile ? "profilePopUp" : "levelPopUp";
        // The other codec does not list the value, so the pop-up falls back to automatic (empty)
        // and nothing is refused.
        choose(e, "videoCodecPopUp", c.other);
        EXPECT_EQ(shown(e, c.key).toString(), QString()) << "Automatic";
        EXPECT_TRUE(e.problems().isEmpty()) << str(e.problems().values().join(" / "));
        // Back on libx264 the pop-up shows the value loaded with it, listed or not.
        choose(e, "videoCodecPopUp", "libx264");
        EXPECT_EQ(shown(e, c.key).toString(), value) << "back with the codec it came with";
        EXPECT_TRUE(e.problems().isEmpty()) << str(e.problems().values().join(" / "));

        // Put there other than by the lists, the other codec's value is refused beside its field.
        choose(e, "videoCodecPopUp", c.other);
        // Adding the value straight into the combo simulates a way in other than the lists; it
        // must be refused beside its field.
        auto* combo = field<QComboBox>(e, popUp);
        combo->addItem(value, value);
        combo->setCurrentIndex(combo->count() - 1);
        EXPECT_TRUE(e.problems().contains(c.key)) << str(e.problems().keys().join(','));
        // Entry 0, automatic, clears the refusal, so OK can close.
        combo->setCurrentIndex(0);

        // The answer keeps the other codec and an empty value for the key.
        ASSERT_TRUE(session.ok()) << str(e.problems().values().join(" / "));
        ASSERT_EQ(session.answers, 1);
        ASSERT_TRUE(session.answer);
        EXPECT_EQ(session.answer->value(kVideoCodec), QString::fromLatin1(c.other));
        EXPECT_EQ(session.answer->value(c.key), QString()) << show(*session.answer);
    }
}

// Checks which containers carry which encoders, the PCM names built from byte order and sample
// size, and the ordering rules of the choice lists.
TEST(ExportSettingsChoicesTest, CodecsContainersAndPcmNames)
{
    struct Carry {
        const char* muxer;
        const char* encoder;
        bool carries;
    };
    // Per the table, an unknown muxer or encoder counts as carried, so a pair is refused only when
    // both names are known and do not match.
    const Carry carries[] = {
        {"mp4", "aac", true},           {"matroska", "libx264", true}, {"3gp", "h263", true},
        {"webm", "libx264", false},     {"webm", "libvpx-vp9", true},  {"wav", "libx264", false},
        {"wav", "pcm_s16le", true},     {"aiff", "pcm_s16be", true},   {"no_such_muxer", "aac", true},
        {"mp4", "no_such_encoder", true}, {"mp3", "pcm_s16le", false},   {"mp3", "libmp3lame", true},
        {"ogg", "libopus", true},       {"ogg", "aac", false},         {"flac", "flac", true},
    };
    for (const Carry& c : carries)
        EXPECT_EQ(containerCarries(c.muxer, c.encoder), c.carries) << c.muxer << " / " << c.encoder;

    // Every PCM name the sample size can make reads back as the same format; others are not ours.
    for (const bool big : {false, true})
        for (const int bits : kPcmSampleSizes) {
            // Every byte order and sample size combination must name an encoder this FFmpeg has
            // and parse back to the same format.
            const QString name = pcmEncoder({big, bits});
            EXPECT_TRUE(hasEncoder(name, MediaKind::Audio)) << str(name);
            EXPECT_EQ(pcmFormat(name), (PcmFormat{big, bits})) << str(name);
        }
    // At 8 bits, little-endian gives unsigned pcm_u8 and big-endian gives signed pcm_s8.
    EXPECT_EQ(pcmEncoder({false, 8}), "pcm_u8");
    EXPECT_EQ(pcmEncoder({true, 8}), "pcm_s8");
    // Float PCM, unsigned 16-bit, a non-PCM codec and the empty string all parse to no format.
    for (const char* other : {"pcm_f32le", "pcm_u16le", "aac", ""})
        EXPECT_FALSE(pcmFormat(other).has_value()) << other;

    // Lists: the default first, the value in use added (and marked when missing), PCM never twice.
    const QList<SettingChoice> sound = containerChoices(false, "wav", "caf");
    ASSERT_FALSE(sound.isEmpty());
    EXPECT_EQ(sound.first().value, "wav");
    EXPECT_EQ(sound.last().value, "caf");
    EXPECT_TRUE(std::none_of(sound.begin(), sound.end(), [](const SettingChoice& c) { return c.value == "avi"; }));
    // A codec this FFmpeg lacks, in use, is still listed last but marked unavailable.
    const QList<SettingChoice> video = codecChoices(MediaKind::Video, "mp4", "no_such_encoder");
    EXPECT_EQ(video.last().value, "no_such_encoder");
    EXPECT_FALSE(video.last().available);
    const QList<SettingChoice> pcm = codecChoices(MediaKind::Audio, "wav", "pcm_s24be");
    // With pcm_s24be in use, exactly two pcm_ entries are listed, so the one in use is not added
    // as a third.
    EXPECT_EQ(std::count_if(pcm.begin(), pcm.end(), [](const SettingChoice& c) { return c.value.startsWith("pcm_"); }), 2);
    EXPECT_FALSE(codecChoices(MediaKind::Audio, "mp4", {}).isEmpty());

    // mpeg4 takes no profile, libx264 lists three, and libx264's levels include "3.1".
    EXPECT_TRUE(profileChoices("mpeg4").isEmpty());
    EXPECT_EQ(profileChoices("libx264").size(), 3);
    EXPECT_TRUE(std::any_of(levelChoices("libx264").begin(), levelChoices("libx264").end(),
                            [](const SettingChoice& c) { return c.value == "3.1"; }));
}

// parseDecimal takes a comma or a dot, surrounding spaces, a/b fractions, a leading dot and a
// sign. It refuses division by zero, exponents, trailing units and empty text.
TEST(ExportSettingsChoicesTest, NumbersAsTypedAndShown)
{
    const std::pair<const char*, std::optional<double>> numbers[] = {
        {"29.97", 29.97}, {"29,97", 29.97}, {" 25 ", 25.0}, {"30000/1001", 30000.0 / 1001}, {".5", 0.5},
        {"-5", -5.0},     {"1/0", {}},      {"abc", {}},    {"", {}},                       {"1e3", {}},
        {"12 fps", {}},
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(parseDecimal(text), value) << text;

    // decimalText must give 29.97 for 30000/1001, 23.976 for 24000/1001, and no decimals for whole
    // values such as 25 or 0.
    const std::pair<double, const char*> texts[] = {
        {30000.0 / 1001, "29.97"}, {24000.0 / 1001, "23.976"}, {25, "25"}, {12.5, "12.5"}, {22.05, "22.05"}, {0, "0"},
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ(decimalText(value), text) << value;
    // Thousands are grouped with a no-break space: 2000 becomes "2 000", and 999 gets no
    // separator.
    EXPECT_EQ(groupedNumber(2000), QStringLiteral("2\u00A0000"));
    EXPECT_EQ(groupedNumber(1000000), QStringLiteral("1\u00A0000\u00A0000"));
    EXPECT_EQ(groupedNumber(999), "999");
}

// Each case gives settings, defaults and the exact summary line. The video half and the sound half
// are joined by " · ".
TEST(ExportSettingsSummaryTest, OneLineForEachKindOfSettings)
{
    const QString nb = QStringLiteral("\u00A0");
    struct Case {
        const char* name;
        QVariantMap settings;
        QVariantMap defaults;
        QString summary;
    };
    // Absent keys take the defaults, explicit zeros override them with "as the source", a bit rate
    // wins over the quality, and FLAC and PCM get no bit rate.
    const Case cases[] = {
        {"everything set",
         {{kVideoCodec, "libx264"}, {kWidth, 1280}, {kHeight, 720}, {kFrameRate, 30000.0 / 1001}, {kVideoBitRate, 2000000},
          {kAudioCodec, "aac"}, {kChannels, 2}, {kSampleRate, 44100}, {kAudioBitRate, 128000}},
         {},
         "H.264 1280\u00D7720, 29.97 fps, 2" + nb + "000 kbit/s \u00B7 AAC stereo 44.1 kHz 128 kbit/s"},
        {"nothing known",
         {},
         {},
         "Automatic codec size as the source, frame rate as the source, automatic quality \u00B7 "
         "Automatic codec channels as the source, sample rate as the source, automatic bit rate"},
        {"the component's defaults fill in", {}, component("3gpp").defaultSettings,
         "H.263 176\u00D7144, frame rate as the source, automatic quality \u00B7 AAC mono, 8 kHz, automatic bit rate"},
        {"settings over the defaults", {{kWidth, 0}, {kHeight, 0}, {kSampleRate, 0}, {kChannels, 6}},
         component("3gpp").defaultSettings,
         "H.263 size as the source, frame rate as the source, automatic quality \u00B7 AAC 6 channels, sample rate as "
         "the source, automatic bit rate"},
        {"no video, PCM sound", {{kVideoEnabled, false}, {kAudioCodec, "pcm_s24be"}, {kChannels, 1}, {kSampleRate, 48000}},
         {}, "No video \u00B7 PCM mono 48 kHz 24-bit"},
        {"the rest of the picture's settings",
         {{kVideoCodec, "mpeg4"}, {kWidth, 640}, {kFrameRate, 25.0}, {kVideoQuality, 70}, {kProfile, "high"},
          {kLevel, "4.1"}, {kKeyFrameInterval, 50}, {kTwoPass, true}, {kAudioEnabled, false}},
         {},
         "MPEG-4 640 wide, 25 fps, quality 70, profile high, level 4.1, key frame every 50 frames, two-pass \u00B7 No sound"},
        {"a bit rate wins over the quality; lossless sound has no bit rate",
         {{kVideoCodec, "libvpx-vp9"}, {kHeight, 480}, {kVideoBitRate, 800000}, {kVideoQuality, 90}, {kAudioCodec, "flac"},
          {kChannels, 2}, {kSampleRate, 96000}, {kAudioBitRate, 999000}},
         {}, "VP9 480 high, frame rate as the source, 800 kbit/s \u00B7 FLAC stereo 96 kHz"},
    };
    // Every case compares the whole summary line exactly.
    for (const Case& c : cases)
        EXPECT_EQ(exportSettingsSummary(c.settings, c.defaults), c.summary) << c.name;
}

// ---------------------------------------------------------------------------------------------------
// What the exporter makes of it

class ExportSettingsExportTest : public ::testing::Test {
protected:
    // Returns the first stream of the given codec_type in ffprobe's JSON, or an empty object when
    // there is none, which then fails the field checks.
    static QJsonObject stream(const QJsonObject& info, const char* type)
    {
        for (const QJsonValue& v : info["streams"].toArray())
            if (v.toObject()["codec_type"].toString() == type)
                return v.toObject();
        return {};
    }
    // Holds the source clip and every exported file for the test's lifetime.
    QTemporaryDir dir;
};

TEST_F(ExportSettingsExportTest, TheExporterWritesWhatTheEditorSet)
{
    // A one-second 640 × 480, 25 fps clip with mpeg4 video and two-channel aac sound, per the
    // arguments passed to makeClip.
    const QString source = dir.filePath("source.mov");
    ASSERT_TRUE(test::makeClip(source, 1.0, true, true, "640x480", "25", {"-c:v", "mpeg4", "-c:a", "aac", "-ac", "2"}));
    const MovieExportComponent& mp4 = component("mpg4");

    Session session(request({}, mp4.defaultSettings, source));
    ExportSettingsEditor& e = *session.editor;
    // The source size label shows the clip's own size at first and follows the edited width and
    // height.
    EXPECT_TRUE(e.sourceSizeLabel()->text().contains(QStringLiteral("640\u00D7480"))) << str(e.sourceSizeLabel()->text());
    field<QLineEdit>(e, "widthField")->setText("320");
    field<QLineEdit>(e, "heightField")->setText("240");
    EXPECT_TRUE(e.sourceSizeLabel()->text().contains(QStringLiteral("320\u00D7240"))) << str(e.sourceSizeLabel()->text());
    choose(e, "frameRatePopUp", 15.0);
    // The expected answer carries neither a codec nor a quality, so choosing mpeg4 and setting the
    // quality here must leave the dictionary without those keys.
    choose(e, "videoCodecPopUp", "mpeg4");
    field<QRadioButton>(e, "qualityButton")->setChecked(true);
    field<QSpinBox>(e, "qualityField")->setValue(50);
    choose(e, "channelsPopUp", 1);
    choose(e, "sampleRatePopUp", 22050);
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session.answer);
    const QVariantMap settings = *session.answer;
    EXPECT_EQ(settings, (QVariantMap{{kWidth, 320}, {kHeight, 240}, {kFrameRate, 15.0}, {kChannels, 1}, {kSampleRate, 22050}}))
        << show(settings);

    // Through the stored bytes, as a preset keeps them.
    auto stored = ExportSettings::fromData(ExportSettings::toData(settings));
    ASSERT_TRUE(stored.ok());
    const auto movie = Movie::movieWithFile(source);
    ASSERT_TRUE(movie);
    const QString out = dir.filePath("out.mp4");
    Error error;
    // Exports with the MPEG-4 component, then ffprobe checks each edited value: 320 × 240, 15/1
    // fps, mono 22050 Hz.
    ASSERT_TRUE(exportMovie(*movie, out, mp4, stored.value(), &error)) << str(error.message);
    const QJsonObject info = test::probe(out);
    const QJsonObject v = stream(info, "video"), a = stream(info, "audio");
    EXPECT_EQ(v["codec_name"].toString(), "mpeg4");
    EXPECT_EQ(v["width"].toInt(), 320);
    EXPECT_EQ(v["height"].toInt(), 240);
    EXPECT_EQ(v["r_frame_rate"].toString(), "15/1");
    EXPECT_EQ(a["codec_name"].toString(), "aac");
    EXPECT_EQ(a["channels"].toInt(), 1);
    EXPECT_EQ(a["sample_rate"].toString(), "22050");
}

// Every codec the editor lets the user choose must be one the exporter can write, in every container
// the editor lets it go with; two passes where the editor offers them.
TEST_F(ExportSettingsExportTest, EveryCodecOfferedIsWrittenInEveryContainerOfferedForIt)
{
    // A short 176 × 144 clip with mpeg4 video and pcm_s16le sound, per the arguments passed to
    // makeClip.
    const QString source = dir.filePath("source.mkv");
    ASSERT_TRUE(test::makeClip(source, 0.3, true, true, "176x144", "10", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}));
    const auto movie = Movie::movieWithFile(source);
    ASSERT_TRUE(movie);
    // The export goes through the component registered under these codes.
    const MovieExportComponent& mkv = component("MkvF", "Tavl");
    for (const MediaKind kind : {MediaKind::Video, MediaKind::Audio}) {
        const bool pictures = kind == MediaKind::Video;
        // Empty container and value arguments list every codec of the kind; unavailable ones are
        // skipped.
        for (const SettingChoice& codec : codecChoices(kind, {}, {})) {
            if (!codec.available)
                continue;
            int containers = 0;
            // Every available container that carries the codec gets its own export.
            for (const SettingChoice& container : containerChoices(pictures, {}, {})) {
                if (!container.available || !containerCarries(container.value, codec.value))
                    continue;
                SCOPED_TRACE(str(codec.value + " in " + container.value));
                QVariantMap s = {{kContainer, container.value}, {kVideoEnabled, pictures}, {kAudioEnabled, !pictures}};
                s.insert(pictures ? kVideoCodec : kAudioCodec, codec.value);
                // Two passes are tried once per codec that takes them, in its first container,
                // with a 200000 bit/s bit rate set alongside.
                if (pictures && encoderTakesTwoPass(codec.value) && containers == 0) {
                    s.insert(kTwoPass, true);
                    s.insert(kVideoBitRate, 200000);
                }
                ++containers;
                // One file per pair, such as out-libx264.mp4, so outputs never overwrite one
                // another.
                const QString out = dir.filePath(QStringLiteral("out-%1.%2").arg(codec.value, container.value));
                Error error;
                EXPECT_TRUE(exportMovie(*movie, out, mkv, s, &error)) << str(error.message);
                // Only one kind is enabled, so the output must hold exactly one stream.
                EXPECT_EQ(test::probe(out)["streams"].toArray().size(), 1);
            }
            // Every available codec must go in at least one offered container.
            EXPECT_GT(containers, 0) << str(codec.value) << " goes in none of the containers offered";
        }
    }
}

// ---------------------------------------------------------------------------------------------------

TEST(ExportSettingsEditorTest, Screenshots)
{
    // A fixed look gives screenshots that do not depend on the machine's style.
    test::useFixedLook();
    const QVariantMap settings = {{kVideoCodec, "libx264"}, {kWidth, 1280}, {kHeight, 720}, {kFrameRate, 30000.0 / 1001},
                                  {kVideoBitRate, 2000000}, {kProfile, "high"}, {kChannels, 2}, {kSampleRate, 44100},
                                  {kAudioBitRate, 128000}};
    // The M4V component's defaults and name, so the sheet shows them as the controller would.
    auto m4v = request(settings, component("M4V ").defaultSettings);
    m4v.componentName = component("M4V ").name;
    ExportSettingsEditor editor(m4v);
    editor.adjustSize();
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QImage light = test::saveWidgetScreenshot(editor, "export-settings-editor");
    EXPECT_FALSE(light.isNull());

    editor.setPalette(test::darkPalette());
    // Both values are refused, so OK leaves the sheet open with two messages for the dark
    // screenshot.
    field<QLineEdit>(editor, "widthField")->setText("-4");
    field<QComboBox>(editor, "frameRatePopUp")->setEditText("0.001");
    editor.okButton()->click();
    ASSERT_TRUE(editor.isVisible());
    test::turnEventLoop(2); // the messages' room is laid out
    editor.adjustSize();
    test::turnEventLoop(2);
    test::saveWidgetScreenshot(editor, "export-settings-editor-dark-refused");

    // A sound-only component, for a screenshot of the editor for sound settings.
    auto wave = request({}, waveDefaults());
    wave.componentName = component("WAVE", "soun").name;
    ExportSettingsEditor sound(wave);
    sound.adjustSize();
    sound.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sound));
    test::saveWidgetScreenshot(sound, "export-settings-editor-sound");
}

} // namespace
