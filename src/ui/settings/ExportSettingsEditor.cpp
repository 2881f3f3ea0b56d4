/*
 * Builds and runs the sheet that edits one export settings dictionary, a QVariantMap keyed by
 * ExportSettings' keys. The constructor builds every field, then setSettings loads the settings
 * merged with the component's defaults and keeps what the fields then read as the unchanged
 * snapshot m_loaded. Every change runs edited: it shows only the rows the chosen codecs use,
 * rewrites the summary and, once OK has been refused, checks the fields again. fieldValues reads
 * the fields and collects problems by key; settings writes back only what differs from the
 * snapshot; done keeps the sheet open while problems remain. m_loading silences the change
 * handlers while pop-ups are filled.
 */
#include "ui/settings/ExportSettingsEditor.h"

#include "platform/movie/ExportSettings.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieExport.h"
#include "ui/settings/ExportSettingsChoices.h"
#include "ui/views/Backgrounds.h"
#include "ui/views/Sheets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlora::ui {

namespace {

// The same translation context as ExportSettingsChoices.cpp, so both files' texts are translated
// together.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ExportSettingsEditor)
};

using namespace ExportSettings;

// Bounds of the editor's own, tighter than what the dictionary can hold: values past them are typing
// mistakes, not settings anyone wants.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;
constexpr double kMinFrameRate = 1;
constexpr double kMaxFrameRate = 240;
constexpr double kMaxVideoKbit = 1000000; // the dictionary's 1e9 bits per second
constexpr double kMaxAudioKbit = 10000;   // its 1e7
constexpr int kMaxKeyFrameInterval = 10000;

// Common frame rates; the NTSC ones exactly as 1000/1001 of the round rate, which the encoders expect.
struct Rate {
    const char* text;
    double value;
};
// The text is both what the pop-up shows and what fieldValues matches typed text against. Typing
// or choosing "29.97" therefore stores 30000/1001 exactly, not 29.97.
const Rate kFrameRates[] = {{"10", 10},       {"12", 12},       {"12.5", 12.5},
                            {"15", 15},       {"23.976", 24000.0 / 1001}, {"24", 24},
                            {"25", 25},       {"29.97", 30000.0 / 1001},  {"30", 30},
                            {"50", 50},       {"59.94", 60000.0 / 1001},  {"60", 60}};
// In hertz; build shows them in kHz through decimalText, so 11025 reads "11.025 kHz" and 44100
// "44.1 kHz".
const int kSampleRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
// In kbit/s as the pop-up shows them; fieldValues stores a rate as bits per second, 128 becoming
// 128000.
const int kAudioKbits[] = {32, 48, 64, 96, 128, 160, 192, 256, 320};

// Only numeric types count. A rate stored as the string "25" is not a number here, so fieldText
// and setSettings show it verbatim instead of converting it.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A number for a field where empty means "as the source" or "automatic"; a value that is not a number
// shows as it is, so the user sees what OK will refuse.
QString fieldText(const QVariant& v)
{
    // Absent or null gives empty, and a numeric 0 also gives empty so the placeholder shows. Other
    // numbers pass through decimalText, so 640.0 shows as "640".
    if (!v.isValid() || v.isNull())
        return {};
    if (isNumber(v))
        return v.toDouble() == 0 ? QString() : decimalText(v.toDouble());
    return v.toString();
}

// A whole number from a field; empty is 0. Null when it is not one.
std::optional<qint64> wholeNumber(const QString& text)
{
    // Negative numbers parse here, and callers check the range. "12.5" or "12 px" give null, so
    // the field is reported as a problem.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// A rate in kbit/s as typed, the unit allowed after it; "" or the pop-up's automatic entry is 0.
std::optional<double> kbitNumber(const QString& text, const QString& automatic)
{
    // "128 kbit/s" loses its unit and becomes "128 ", and parseDecimal trims the blank. Matching
    // the automatic entry's own text lets the translated "Automatic" read as 0.
    QString t = text.trimmed();
    if (t.isEmpty() || t == automatic)
        return 0.0;
    if (t.endsWith(QLatin1String("kbit/s"), Qt::CaseInsensitive))
        t.chop(6);
    return parseDecimal(t);
}

// Plain text, so a codec name or message with characters such as '<' is never read as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// No margins, so a row of several widgets lines up with the single-widget fields of the form.
QHBoxLayout* row()
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Works only with a QStandardItemModel, the model QComboBox makes for itself; with any other model
// the entry stays as it is. A disabled entry is shown in the list but cannot be chosen.
void setItemEnabled(QComboBox* popUp, int index, bool enabled)
{
    if (auto* model = qobject_cast<QStandardItemModel*>(popUp->model()))
        if (QStandardItem* item = model->item(index))
            item->setEnabled(enabled);
}

// The size of the picture track the exporter encodes, as stored.
QSizeF sourcePictureSize(const QString& path)
{
    // Any failure gives an empty size: no path, not a file, a movie that does not open, or no
    // exported picture track. updateSizeNote then shows its general note instead of an example.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const auto movie = Movie::movieWithFile(path);
    if (!movie)
        return {};
    const MovieTrack* picture = exportedPictureTrack(*movie);
    return picture ? picture->dimensions : QSizeF();
}

} // namespace

// ---------------------------------------------------------------------------------------------------

ExportSettingsEditor::ExportSettingsEditor(const UserInterface::ExportSettingsRequest& request, QWidget* parent)
    : QDialog(parent), m_defaults(request.componentDefaults)
{
    setObjectName(QStringLiteral("exportSettingsEditor"));
    // Window-modal: the sheet blocks only its parent window, not the rest of the application.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(Texts::tr("Export Settings"));
    // Read before setSettings, because setSettings ends in edited, whose updateSizeNote draws its
    // example from this size.
    m_sourceSize = sourcePictureSize(request.moviePath);
    build(request);
    setSettings(request.settings);
}

// Wraps the field in a box with a hidden message line below it. Every key given is mapped to that
// one line, so keys sharing a box share a line, and to the widget that takes focus when OK refuses
// that key. keys must not be empty, since first() names the line. updateApplicable hides a whole
// row through the message's parent, this box.
QWidget* ExportSettingsEditor::withMessage(QWidget* field, const QStringList& keys, QWidget* focus)
{
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field);
    auto* message = plainLabel(QString(), box);
    // One line each, short: a message that wraps would need the sheet to grow by a height it cannot
    // know in advance, so it widens it instead.
    message->setObjectName(keys.first() + QStringLiteral("Message"));
    message->hide();
    layout->addWidget(message);
    for (const QString& key : keys) {
        m_messages.insert(key, message);
        m_fields.insert(key, focus ? focus : field);
    }
    return box;
}

void ExportSettingsEditor::build(const UserInterface::ExportSettingsRequest& request)
{
    // Every plain field change runs edited; handlers that must do more, such as refilling pop-ups,
    // have lambdas of their own.
    auto changed = [this] { edited(); };

    // What is edited.
    const QString what = request.title.isEmpty() ? Texts::tr("Export settings")
                                                 : Texts::tr("Export settings for \u201c%1\u201d").arg(request.title);
    auto* heading = sheetHeading(what, this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    auto* component = plainLabel(Texts::tr("Export component: %1").arg(request.componentName), this);
    component->setObjectName(QStringLiteral("componentLabel"));
    component->setForegroundRole(QPalette::PlaceholderText);

    // The file.
    m_container = new QComboBox(this);
    m_container->setObjectName(QStringLiteral("containerPopUp"));
    m_container->setAccessibleName(Texts::tr("File format"));
    m_fastStart = new QCheckBox(Texts::tr("Fast start (movie header first, to play while downloading)"), this);
    m_fastStart->setObjectName(QStringLiteral("fastStartCheckBox"));
    auto* fileForm = new QFormLayout;
    fileForm->addRow(Texts::tr("Format:"), withMessage(m_container, {kContainer}));
    fileForm->addRow(QString(), withMessage(m_fastStart, {kFastStart}));
    // Connected before any pop-up is filled; while setSettings loads, the m_loading check skips
    // the refill, since setSettings fills the codec pop-ups itself after the containers.
    connect(m_container, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        // The codecs are marked for the container, so their lists follow it.
        fillCodecs(m_videoCodec, MediaKind::Video, m_videoCodec->currentData().toString());
        fillCodecs(m_audioCodec, MediaKind::Audio, m_audioCodec->currentData().toString());
        edited();
    });
    connect(m_fastStart, &QCheckBox::toggled, this, changed);

    // Video.
    m_video = new QGroupBox(Texts::tr("Video"), this);
    m_video->setObjectName(QStringLiteral("videoGroup"));
    m_video->setCheckable(true);
    m_videoForm = new QFormLayout(m_video);
    m_videoCodec = new QComboBox(m_video);
    m_videoCodec->setObjectName(QStringLiteral("videoCodecPopUp"));
    m_videoCodec->setAccessibleName(Texts::tr("Video codec"));
    m_videoForm->addRow(Texts::tr("Codec:"), withMessage(m_videoCodec, {kVideoCodec}));

    m_width = new QLineEdit(m_video);
    m_width->setObjectName(QStringLiteral("widthField"));
    m_height = new QLineEdit(m_video);
    m_height->setObjectName(QStringLiteral("heightField"));
    // Measured on the untranslated placeholder plus 16 pixels; the same width serves the bit rate
    // and key frame fields.
    const int sideWidth = fontMetrics().horizontalAdvance(QStringLiteral("As the source")) + 16;
    for (QLineEdit* side : {m_width, m_height}) {
        side->setPlaceholderText(Texts::tr("As the source"));
        side->setMaximumWidth(sideWidth);
        side->setAlignment(Qt::AlignRight);
        connect(side, &QLineEdit::textChanged, this, changed);
    }
    m_width->setAccessibleName(Texts::tr("Largest width"));
    m_height->setAccessibleName(Texts::tr("Largest height"));
    m_width->setToolTip(Texts::tr("The largest width in pixels; empty keeps the source's."));
    m_height->setToolTip(Texts::tr("The largest height in pixels; empty keeps the source's."));
    auto* sizeBox = new QWidget(m_video);
    auto* sizeRow = row();
    sizeBox->setLayout(sizeRow);
    sizeRow->addWidget(m_width);
    sizeRow->addWidget(plainLabel(QStringLiteral("\u00D7"), sizeBox));
    sizeRow->addWidget(m_height);
    sizeRow->addWidget(plainLabel(Texts::tr("pixels"), sizeBox));
    sizeRow->addStretch(1);
    m_sizeNote = plainLabel(QString(), m_video);
    m_sizeNote->setObjectName(QStringLiteral("sizeNote"));
    m_sizeNote->setForegroundRole(QPalette::PlaceholderText);
    auto* sizeColumn = new QWidget(m_video);
    auto* sizeLayout = new QVBoxLayout(sizeColumn);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(2);
    sizeLayout->addWidget(sizeBox);
    sizeLayout->addWidget(m_sizeNote);
    // Both size keys share one message line, and withMessage sends the focus of both to the width
    // field.
    m_videoForm->addRow(Texts::tr("Size:"), withMessage(sizeColumn, {kWidth, kHeight}, m_width));
    // Replaces the height key's focus widget, so a height problem puts the cursor in the height
    // field.
    m_fields.insert(kHeight, m_height);

    m_frameRate = new QComboBox(m_video);
    m_frameRate->setObjectName(QStringLiteral("frameRatePopUp"));
    m_frameRate->setEditable(true);
    // Typed rates are never added to the list; fieldValues reads them from the edit text.
    m_frameRate->setInsertPolicy(QComboBox::NoInsert);
    m_frameRate->setAccessibleName(Texts::tr("Frame rate"));
    m_frameRate->setToolTip(Texts::tr("Frames per second: choose one, or type any rate."));
    // The item data is the rate stored, and 0.0 stands for the source's rate.
    m_frameRate->addItem(Texts::tr("As the source"), 0.0);
    for (const Rate& r : kFrameRates)
        m_frameRate->addItem(QString::fromLatin1(r.text), r.value);
    connect(m_frameRate, &QComboBox::currentTextChanged, this, changed);
    auto* rateBox = new QWidget(m_video);
    auto* rateRow = row();
    rateBox->setLayout(rateRow);
    rateRow->addWidget(m_frameRate);
    rateRow->addWidget(plainLabel(Texts::tr("fps"), rateBox));
    rateRow->addStretch(1);
    m_videoForm->addRow(Texts::tr("Frame rate:"), withMessage(rateBox, {kFrameRate}, m_frameRate));

    // Bit rate or quality: the exporter uses the quality only when there is no bit rate.
    m_bitRateButton = new QRadioButton(Texts::tr("Bit rate:"), m_video);
    m_bitRateButton->setObjectName(QStringLiteral("bitRateButton"));
    m_qualityButton = new QRadioButton(Texts::tr("Quality:"), m_video);
    m_qualityButton->setObjectName(QStringLiteral("qualityButton"));
    m_rateMode = new QButtonGroup(this);
    m_rateMode->addButton(m_bitRateButton);
    m_rateMode->addButton(m_qualityButton);
    m_videoBitRate = new QLineEdit(m_video);
    m_videoBitRate->setObjectName(QStringLiteral("videoBitRateField"));
    m_videoBitRate->setAccessibleName(Texts::tr("Video bit rate in kilobits per second"));
    m_videoBitRate->setMaximumWidth(sideWidth);
    m_videoBitRate->setAlignment(Qt::AlignRight);
    m_qualitySlider = new QSlider(Qt::Horizontal, m_video);
    m_qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    m_qualitySlider->setRange(0, 100);
    m_qualitySlider->setAccessibleName(Texts::tr("Quality"));
    m_quality = new QSpinBox(m_video);
    m_quality->setObjectName(QStringLiteral("qualityField"));
    m_quality->setRange(0, 100);
    m_quality->setAccessibleName(Texts::tr("Quality from 0 (least) to 100 (best)"));
    m_quality->setToolTip(Texts::tr("0 is the smallest file, 100 the best picture."));
    // Slider and spin box set each other; QSlider and QSpinBox emit valueChanged only on a real
    // change, so the loop stops after one round. Only the spin box calls edited.
    connect(m_qualitySlider, &QSlider::valueChanged, m_quality, &QSpinBox::setValue);
    connect(m_quality, &QSpinBox::valueChanged, m_qualitySlider, &QSlider::setValue);
    connect(m_quality, &QSpinBox::valueChanged, this, changed);
    connect(m_videoBitRate, &QLineEdit::textChanged, this, changed);
    connect(m_rateMode, &QButtonGroup::buttonToggled, this, changed);
    auto* dataRate = new QWidget(m_video);
    auto* grid = new QGridLayout(dataRate);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_bitRateButton, 0, 0);
    auto* bitRateRow = row();
    bitRateRow->addWidget(m_videoBitRate);
    bitRateRow->addWidget(plainLabel(Texts::tr("kbit/s"), dataRate));
    bitRateRow->addStretch(1);
    grid->addLayout(bitRateRow, 0, 1);
    grid->addWidget(m_qualityButton, 1, 0);
    auto* qualityRow = row();
    qualityRow->addWidget(m_qualitySlider, 1);
    qualityRow->addWidget(m_quality);
    grid->addLayout(qualityRow, 1, 1);
    grid->setColumnStretch(1, 1);
    // Both data-rate keys share one message line, and their problems focus the bit rate field.
    m_videoForm->addRow(Texts::tr("Data rate:"), withMessage(dataRate, {kVideoBitRate, kVideoQuality}, m_videoBitRate));

    m_keyFrames = new QLineEdit(m_video);
    m_keyFrames->setObjectName(QStringLiteral("keyFrameIntervalField"));
    m_keyFrames->setPlaceholderText(Texts::tr("Automatic"));
    m_keyFrames->setAccessibleName(Texts::tr("Frames between key frames"));
    m_keyFrames->setMaximumWidth(sideWidth);
    m_keyFrames->setAlignment(Qt::AlignRight);
    connect(m_keyFrames, &QLineEdit::textChanged, this, changed);
    auto* keyBox = new QWidget(m_video);
    auto* keyRow = row();
    keyBox->setLayout(keyRow);
    keyRow->addWidget(plainLabel(Texts::tr("Every"), keyBox));
    keyRow->addWidget(m_keyFrames);
    keyRow->addWidget(plainLabel(Texts::tr("frames"), keyBox));
    keyRow->addStretch(1);
    m_videoForm->addRow(Texts::tr("Key frames:"), withMessage(keyBox, {kKeyFrameInterval}, m_keyFrames));

    m_profile = new QComboBox(m_video);
    m_profile->setObjectName(QStringLiteral("profilePopUp"));
    m_profile->setAccessibleName(Texts::tr("Profile"));
    m_level = new QComboBox(m_video);
    m_level->setObjectName(QStringLiteral("levelPopUp"));
    m_level->setAccessibleName(Texts::tr("Level"));
    m_videoForm->addRow(Texts::tr("Profile:"), withMessage(m_profile, {kProfile}));
    m_videoForm->addRow(Texts::tr("Level:"), withMessage(m_level, {kLevel}));
    // The choice is remembered across codecs that do not take it, so going back to one that does
    // shows it again.
    connect(m_profile, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            m_wantedProfile = m_profile->currentData().toString();
        edited();
    });
    connect(m_level, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            m_wantedLevel = m_level->currentData().toString();
        edited();
    });

    m_twoPass = new QCheckBox(Texts::tr("Two-pass encoding"), m_video);
    m_twoPass->setObjectName(QStringLiteral("twoPassCheckBox"));
    m_twoPass->setToolTip(Texts::tr("The picture is encoded twice: the bit rate is spent better, in twice the time."));
    m_videoForm->addRow(QString(), withMessage(m_twoPass, {kTwoPass}));
    connect(m_twoPass, &QCheckBox::toggled, this, changed);

    // A new codec refills profiles and levels from the remembered choices, not from what the
    // pop-ups last showed.
    connect(m_videoCodec, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        fillProfiles(m_wantedProfile, m_wantedLevel);
        edited();
    });
    connect(m_video, &QGroupBox::toggled, this, changed);

    // The codec lists hold long entries ("... not in this FFmpeg"); they open wide enough to read, but
    // do not set the sheet's width.
    for (QComboBox* popUp : {m_videoCodec, m_profile, m_level}) {
        popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popUp->setMinimumContentsLength(18);
    }

    // Sound.
    m_audio = new QGroupBox(Texts::tr("Sound"), this);
    m_audio->setObjectName(QStringLiteral("audioGroup"));
    m_audio->setCheckable(true);
    m_audioForm = new QFormLayout(m_audio);
    m_audioCodec = new QComboBox(m_audio);
    m_audioCodec->setObjectName(QStringLiteral("audioCodecPopUp"));
    m_audioCodec->setAccessibleName(Texts::tr("Sound codec"));
    m_audioForm->addRow(Texts::tr("Codec:"), withMessage(m_audioCodec, {kAudioCodec}));

    m_channels = new QComboBox(m_audio);
    m_channels->setObjectName(QStringLiteral("channelsPopUp"));
    m_channels->setAccessibleName(Texts::tr("Channels"));
    // The item data is the channel count, with 0 for the source's.
    m_channels->addItem(Texts::tr("As the source"), 0);
    m_channels->addItem(Texts::tr("Mono"), 1);
    m_channels->addItem(Texts::tr("Stereo"), 2);
    m_channels->addItem(Texts::tr("5.1 (6 channels)"), 6);
    m_channels->addItem(Texts::tr("7.1 (8 channels)"), 8);
    m_audioForm->addRow(Texts::tr("Channels:"), withMessage(m_channels, {kChannels}));

    m_sampleRate = new QComboBox(m_audio);
    m_sampleRate->setObjectName(QStringLiteral("sampleRatePopUp"));
    m_sampleRate->setAccessibleName(Texts::tr("Sample rate"));
    m_sampleRate->setToolTip(
        Texts::tr("Samples per second; a codec that cannot take the rate uses the nearest it can."));
    m_sampleRate->addItem(Texts::tr("As the source"), 0);
    for (const int rate : kSampleRates)
        m_sampleRate->addItem(Texts::tr("%1 kHz").arg(decimalText(rate / 1000.0)), rate);
    m_audioForm->addRow(Texts::tr("Sample rate:"), withMessage(m_sampleRate, {kSampleRate}));

    m_audioBitRate = new QComboBox(m_audio);
    m_audioBitRate->setObjectName(QStringLiteral("audioBitRatePopUp"));
    m_audioBitRate->setEditable(true);
    m_audioBitRate->setInsertPolicy(QComboBox::NoInsert);
    m_audioBitRate->setAccessibleName(Texts::tr("Sound bit rate in kilobits per second"));
    // Item 0's text is what kbitNumber reads as 0, so choosing "Automatic" stores 0.
    m_audioBitRate->addItem(Texts::tr("Automatic"), 0);
    for (const int kbit : kAudioKbits)
        m_audioBitRate->addItem(QString::number(kbit), kbit);
    auto* audioRateBox = new QWidget(m_audio);
    auto* audioRateRow = row();
    audioRateBox->setLayout(audioRateRow);
    audioRateRow->addWidget(m_audioBitRate);
    audioRateRow->addWidget(plainLabel(Texts::tr("kbit/s"), audioRateBox));
    audioRateRow->addStretch(1);
    m_audioForm->addRow(Texts::tr("Bit rate:"), withMessage(audioRateBox, {kAudioBitRate}, m_audioBitRate));

    m_sampleSize = new QComboBox(m_audio);
    m_sampleSize->setObjectName(QStringLiteral("sampleSizePopUp"));
    m_sampleSize->setAccessibleName(Texts::tr("Sample size"));
    // The item data is bits per sample; the row is shown only while the codec is PCM, and
    // audioCodec builds the exact encoder name from it.
    for (const int bits : kPcmSampleSizes)
        m_sampleSize->addItem(Texts::tr("%1 bits").arg(bits), bits);
    m_audioForm->addRow(Texts::tr("Sample size:"), withMessage(m_sampleSize, {kAudioSampleSize}));

    // The sound codec pop-up is included, so choosing a codec shows or hides the bit rate and
    // sample size rows through edited.
    for (QComboBox* popUp : {m_audioCodec, m_channels, m_sampleRate, m_sampleSize})
        connect(popUp, &QComboBox::currentIndexChanged, this, changed);
    for (QComboBox* popUp : {m_audioCodec, m_channels, m_sampleRate, m_sampleSize}) {
        popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popUp->setMinimumContentsLength(14);
    }
    // Connected to text changes rather than index changes, so typing a rate counts as an edit.
    connect(m_audioBitRate, &QComboBox::currentTextChanged, this, changed);
    connect(m_audio, &QGroupBox::toggled, this, changed);

    // What it all makes, and what OK refused that belongs to no one field.
    m_summary = plainLabel(QString(), this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);
    // Room for the usual summary on one line and a long one on two. Set on the label, not the sheet,
    // so the sheet's layout still grows it when messages need more.
    m_summary->setMinimumWidth(m_summary->fontMetrics().averageCharWidth() * 100);
    m_summary->setMinimumHeight(2 * m_summary->fontMetrics().lineSpacing());
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_generalMessage = plainLabel(QString(), this);
    m_generalMessage->setObjectName(QStringLiteral("settingsMessage"));
    m_generalMessage->hide();
    // The empty key names the line under the fields: problems that belong to no field, and fields
    // whose rows are hidden, report there.
    m_messages.insert(QString(), m_generalMessage);
    // Called after all message lines are registered, since it colours only the labels found in
    // m_messages.
    colourMessages();

    m_cancel = new QPushButton(Texts::tr("Cancel"), this);
    m_ok = new QPushButton(Texts::tr("OK"), this);
    setUpSheetButtons(m_ok, m_cancel);
    auto* buttons = sheetButtonRow(m_cancel, m_ok);

    auto* groups = row();
    groups->addWidget(m_video, 3);
    groups->addWidget(m_audio, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(component);
    layout->addSpacing(4);
    layout->addLayout(fileForm);
    layout->addLayout(groups);
    layout->addWidget(m_summary);
    layout->addWidget(m_generalMessage);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    m_container->setFocus();
}

// ---------------------------------------------------------------------------------------------------
// Filling the pop-ups

void ExportSettingsEditor::fillContainers(const QString& current)
{
    // Which containers are offered follows the component default's video switch, not the sheet's
    // Video checkbox.
    const bool pictures = m_defaults.value(kVideoEnabled, true).toBool();
    const QString componentDefault = m_defaults.value(kContainer).toString();
    m_container->clear();
    // The "component's own" entry, with empty data, exists only when no container is set;
    // fieldValues then writes no container key.
    if (current.isEmpty())
        m_container->addItem(Texts::tr("The component\u2019s own"), QString());
    for (const SettingChoice& c : containerChoices(pictures, componentDefault, current)) {
        QString title = QStringLiteral("%1 (%2)").arg(c.title, c.value);
        if (!c.available)
            title += Texts::tr(" \u2014 not in this FFmpeg");
        m_container->addItem(title, c.value);
        // An unavailable muxer cannot be chosen unless it is the value in use, which stays
        // selected so the user sees it.
        setItemEnabled(m_container, m_container->count() - 1, c.available || c.value == current);
    }
    // A value not found gives index 0, the first entry, which is "The component's own" when
    // current is empty.
    m_container->setCurrentIndex(std::max(0, m_container->findData(current)));
}

void ExportSettingsEditor::fillCodecs(QComboBox* popUp, MediaKind kind, const QString& current)
{
    // Read before clear, because the choices are marked for the container selected now.
    const QString cont = container();
    const QScopedValueRollback<bool> loading(m_loading, true); // refilling is no edit
    popUp->clear();
    // The empty entry's title depends on the defaults: without known defaults an empty codec means
    // the component's own, otherwise a codec must be chosen and fieldValues says so.
    if (current.isEmpty())
        popUp->addItem(m_defaults.isEmpty() ? Texts::tr("The component\u2019s own") : Texts::tr("Choose a codec"),
                       QString());
    const auto pcm = kind == MediaKind::Audio ? pcmFormat(current) : std::nullopt;
    // PCM of any size selects its family's 16-bit row: pcm_s24be selects pcm_s16be, and the sample
    // size pop-up carries the 24.
    const QString selected = pcm ? pcmEncoder({pcm->bigEndian, 16}) : current;
    for (const SettingChoice& c : codecChoices(kind, cont, current)) {
        // PCM rows already name their byte order; every other row adds FFmpeg's name in brackets,
        // such as "H.264 (libx264)".
        QString title = pcmFormat(c.value) ? c.title : QStringLiteral("%1 (%2)").arg(c.title, c.value);
        if (!c.available)
            title += Texts::tr(" \u2014 not in this FFmpeg");
        else if (!c.fitsContainer)
            title += Texts::tr(" \u2014 not in %1 files").arg(containerTitle(cont));
        popUp->addItem(title, c.value);
        // What cannot be written is shown but not offered; the value in use stays selectable, and OK
        // says what is wrong with it.
        setItemEnabled(popUp, popUp->count() - 1, (c.available && c.fitsContainer) || c.value == selected);
    }
    // A value not found selects the first entry.
    popUp->setCurrentIndex(std::max(0, popUp->findData(selected)));
}

void ExportSettingsEditor::fillProfiles(const QString& profile, const QString& level)
{
    const QScopedValueRollback<bool> loading(m_loading, true);
    const QString codec = videoCodec();
    auto fill = [&codec, this](QComboBox* popUp, const QList<SettingChoice>& choices, const QString& current,
                               const QString& loaded) {
        popUp->clear();
        // Automatic has empty data, which fieldValues stores as an empty profile or level.
        popUp->addItem(Texts::tr("Automatic"), QString());
        for (const SettingChoice& c : choices)
            popUp->addItem(c.title, c.value);
        // A value the list does not know stays as it is only with the codec it was loaded for: another
        // codec would refuse it at export (x265 has no "high"), so that one starts at Automatic.
        if (!current.isEmpty() && !choices.isEmpty() && popUp->findData(current) < 0 && codec == m_loadedCodec
            && current == loaded)
            popUp->addItem(current, current);
        // A value neither listed nor kept ends on Automatic, index 0.
        popUp->setCurrentIndex(std::max(0, popUp->findData(current)));
    };
    // The loaded profile and level are the values passed as loaded, so only what setSettings read
    // can survive outside the list.
    fill(m_profile, profileChoices(codec), profile, m_loadedProfile);
    fill(m_level, levelChoices(codec), level, m_loadedLevel);
}

void ExportSettingsEditor::selectData(QComboBox* popUp, const QVariant& value, const QString& extraTitle)
{
    // A value not found is appended with extraTitle and selected. A stored 4 channels shows "4
    // channels", and loading 4 again finds that entry instead of adding a second.
    int index = popUp->findData(value);
    if (index < 0) {
        popUp->addItem(extraTitle, value);
        index = popUp->count() - 1;
    }
    popUp->setCurrentIndex(index);
}

void ExportSettingsEditor::selectRate(QComboBox* popUp, double value)
{
    for (int i = 0; i < popUp->count(); ++i) {
        // The tolerance lets a stored 29.97 select the 30000/1001 row, which differs by about
        // 0.00003; a stored 0 selects "As the source".
        if (std::abs(popUp->itemData(i).toDouble() - value) < 0.0005) {
            popUp->setCurrentIndex(i);
            popUp->setEditText(popUp->itemText(i));
            return;
        }
    }
    // Without a match the edit text is the rate written out, such as 14.985, and the selected row
    // stays as it was; fieldValues reads the text, not the row.
    popUp->setEditText(decimalText(value));
}

QString ExportSettingsEditor::container() const
{
    // Empty data means the component's own container.
    return m_container->currentData().toString();
}

QString ExportSettingsEditor::videoCodec() const
{
    return m_videoCodec->currentData().toString();
}

QString ExportSettingsEditor::audioCodec() const
{
    // The pop-up holds only the 16-bit row of a PCM family; the real encoder comes from its byte
    // order and the chosen size. pcm_s16le with 24 bits gives pcm_s24le, and with 8 bits pcm_u8.
    const QString codec = m_audioCodec->currentData().toString();
    if (const auto pcm = pcmFormat(codec))
        return pcmEncoder({pcm->bigEndian, m_sampleSize->currentData().toInt()});
    return codec;
}

// ---------------------------------------------------------------------------------------------------
// Loading and reading the fields

void ExportSettingsEditor::setSettings(const QVariantMap& settings)
{
    // Set by hand for the whole load, since the fields' handlers fire as each field is set and
    // must neither refill pop-ups nor count as edits.
    m_loading = true;
    // Kept so settings can start from the dictionary as given and keep keys this sheet never
    // shows.
    m_original = settings;
    const QVariantMap s = ExportSettings::merged(m_defaults, settings);

    // Containers come before the codecs, because fillCodecs marks each codec for the container
    // then selected.
    fillContainers(s.value(kContainer).toString());
    m_fastStart->setChecked(s.value(kFastStart).toBool());

    m_video->setChecked(s.value(kVideoEnabled, true).toBool());
    fillCodecs(m_videoCodec, MediaKind::Video, s.value(kVideoCodec).toString());
    m_width->setText(fieldText(s.value(kWidth)));
    m_height->setText(fieldText(s.value(kHeight)));
    const QVariant fps = s.value(kFrameRate);
    // An absent or numeric rate is matched to a row; anything else is shown as typed text, which
    // fieldValues will refuse beside the field.
    if (!fps.isValid() || isNumber(fps))
        selectRate(m_frameRate, fps.toDouble());
    else
        m_frameRate->setEditText(fps.toString());
    const QVariant bitRate = s.value(kVideoBitRate);
    // A positive number, or any value that is not a number, selects Bit rate; zero or absence
    // selects Quality.
    const bool byBitRate = bitRate.isValid() && (!isNumber(bitRate) || bitRate.toDouble() > 0);
    (byBitRate ? m_bitRateButton : m_qualityButton)->setChecked(true);
    // Stored bits per second are shown in kbit/s, so 2500000 reads "2500"; a non-number is shown
    // as it is.
    m_videoBitRate->setText(isNumber(bitRate) ? fieldText(bitRate.toDouble() / 1000.0) : fieldText(bitRate));
    m_quality->setValue(std::clamp(s.value(kVideoQuality, 50).toInt(), 0, 100));
    m_keyFrames->setText(fieldText(s.value(kKeyFrameInterval)));
    m_wantedProfile = s.value(kProfile).toString();
    m_wantedLevel = s.value(kLevel).toString();
    // Read after the codec pop-up is filled, so it is the codec actually selected, and empty when
    // the placeholder is.
    m_loadedCodec = videoCodec();
    m_loadedProfile = m_wantedProfile;
    m_loadedLevel = m_wantedLevel;
    fillProfiles(m_wantedProfile, m_wantedLevel);
    m_twoPass->setChecked(s.value(kTwoPass).toBool());

    m_audio->setChecked(s.value(kAudioEnabled, true).toBool());
    const QString sound = s.value(kAudioCodec).toString();
    const auto pcm = pcmFormat(sound);
    // The size comes from a PCM name first, since that name spells it out, and otherwise from the
    // stored size, 16 by default. A size not in the list falls to index 0, 8 bits.
    const int bits = pcm ? pcm->bits : s.value(kAudioSampleSize, 16).toInt();
    m_sampleSize->setCurrentIndex(std::max(0, m_sampleSize->findData(bits)));
    fillCodecs(m_audioCodec, MediaKind::Audio, sound);
    const int channels = s.value(kChannels).toInt();
    // Absent channels read as 0, which selects "As the source".
    selectData(m_channels, channels, Texts::tr("%1 channels").arg(channels));
    const int rate = s.value(kSampleRate).toInt();
    selectData(m_sampleRate, rate, Texts::tr("%1 kHz").arg(decimalText(rate / 1000.0)));
    const QVariant soundRate = s.value(kAudioBitRate);
    // A positive rate shows in kbit/s, a value that is not a number shows as it is, and zero or
    // absence selects Automatic.
    if (isNumber(soundRate) && soundRate.toDouble() > 0)
        m_audioBitRate->setEditText(decimalText(soundRate.toDouble() / 1000.0));
    else if (soundRate.isValid() && !isNumber(soundRate))
        m_audioBitRate->setEditText(soundRate.toString());
    else
        m_audioBitRate->setCurrentIndex(0);

    m_loading = false;
    // The snapshot takes every readable field, whether in use or not, so later comparisons in
    // settings see all of them.
    m_loaded = fieldValues(nullptr);
    // Whatever applies or not, the values as loaded are what "unchanged" means.
    m_checking = false;
    // Hides every message line: a new load starts with no problems shown until OK is pressed
    // again.
    showProblems({});
    edited();
}

QVariantMap ExportSettingsEditor::fieldValues(QMap<QString, QString>* problems) const
{
    // Without problems to collect, every readable field counts (the snapshot of what was loaded);
    // with them, only the fields in use.
    const bool all = problems == nullptr;
    QVariantMap v;
    // The first message for a key wins, so later checks cannot replace it.
    auto problem = [problems](const QString& key, const QString& message) {
        if (problems && !problems->contains(key))
            problems->insert(key, message);
    };
    // The checks run in order: empty, missing from this FFmpeg, then unfit for the container; a
    // codec gets at most one of these messages.
    auto checkCodec = [&](const QString& key, const QString& codec, MediaKind kind, const QString& cont) {
        if (codec.isEmpty()) {
            if (!m_defaults.isEmpty()) // with the component's defaults unknown, its own codec is fine
                problem(key, Texts::tr("Choose a codec."));
        } else if (!hasEncoder(codec, kind)) {
            problem(key, Texts::tr("This FFmpeg has no \u201c%1\u201d encoder.").arg(codec));
        } else if (!containerCarries(cont, codec)) {
            problem(key, Texts::tr("%1 files cannot hold %2.")
                             .arg(containerTitle(cont), codecTitle(codec)));
        }
    };

    const QString cont = container();
    // No key for an empty container, which leaves the component's own in place.
    if (!cont.isEmpty())
        v.insert(kContainer, cont);
    if (!cont.isEmpty() && !hasMuxer(cont))
        problem(kContainer, Texts::tr("This FFmpeg cannot write %1 files.").arg(containerTitle(cont)));
    // Fast start is written only for a container that takes it, except in the snapshot.
    if (all || containerTakesFastStart(cont))
        v.insert(kFastStart, m_fastStart->isChecked());

    const bool video = m_video->isChecked();
    // Both switches are written in every case, even when their groups are off.
    v.insert(kVideoEnabled, video);
    if (all || video) {
        const QString codec = videoCodec();
        if (!codec.isEmpty())
            v.insert(kVideoCodec, codec);
        checkCodec(kVideoCodec, codec, MediaKind::Video, cont);

        const QString sideMessage = Texts::tr("Use %1 to %2 pixels, or leave empty for the source\u2019s.")
                                        .arg(kMinSide)
                                        .arg(groupedNumber(kMaxSide));
        std::optional<int> sides[2];
        const QLineEdit* fields[2] = {m_width, m_height};
        const QString keys[2] = {kWidth, kHeight};
        for (int i = 0; i < 2; ++i) {
            const auto n = wholeNumber(fields[i]->text());
            // An empty side reads 0 and passes. "8" and "10000" fall outside 16 to 8192, and "abc"
            // does not parse; all three get the side message.
            if (n && (*n == 0 || (*n >= kMinSide && *n <= kMaxSide))) {
                sides[i] = int(*n);
                v.insert(keys[i], int(*n));
            } else {
                problem(keys[i], sideMessage);
            }
        }
        // A side holds a value whenever its text was accepted, 0 included, so an empty side with
        // an exact-size codec also fails the fixed list.
        if (sides[0] && sides[1] && encodesAtExactSize(codec)
            && !fixedPictureSizes().contains(QSize(*sides[0], *sides[1]))) {
            QStringList sizes;
            for (const QSize& s : fixedPictureSizes())
                sizes << QStringLiteral("%1\u00D7%2").arg(s.width()).arg(s.height());
            problem(kWidth, Texts::tr("%1 sizes: %2.").arg(codecTitle(codec), sizes.join(QStringLiteral(", "))));
        }

        const QString rateText = m_frameRate->currentText().trimmed();
        std::optional<double> fps;
        // Typed text is first matched against the rows: "29.97" gives 30000/1001, and the
        // translated "As the source" gives 0. Only unmatched text is parsed.
        for (int i = 0; i < m_frameRate->count() && !fps; ++i)
            if (m_frameRate->itemText(i) == rateText)
                fps = m_frameRate->itemData(i).toDouble();
        if (!fps)
            fps = rateText.isEmpty() ? std::optional<double>(0.0) : parseDecimal(rateText);
        // 0 passes and means the source's rate; anything else must lie between 1 and 240.
        if (fps && (*fps == 0 || (*fps >= kMinFrameRate && *fps <= kMaxFrameRate)))
            v.insert(kFrameRate, *fps);
        else
            problem(kFrameRate, Texts::tr("Use %1 to %2 fps, or \u201cAs the source\u201d.")
                                    .arg(kMinFrameRate)
                                    .arg(kMaxFrameRate));

        if (m_bitRateButton->isChecked()) {
            const auto kbit = kbitNumber(m_videoBitRate->text(), QString());
            // "2.5" kbit/s stores 2500 bits per second. The rounding check refuses a value such as
            // 0.0004 that would round to 0 bits, and the 1000000 ceiling keeps the result within
            // an int.
            if (kbit && *kbit > 0 && *kbit <= kMaxVideoKbit && std::llround(*kbit * 1000) > 0)
                v.insert(kVideoBitRate, int(std::llround(*kbit * 1000)));
            else if (kbit && *kbit > kMaxVideoKbit)
                problem(kVideoBitRate, Texts::tr("Use at most %1 kbit/s.").arg(groupedNumber(qint64(kMaxVideoKbit))));
            else
                problem(kVideoBitRate, Texts::tr("Enter a bit rate above 0, or choose a quality."));
        } else {
            // In quality mode the bit rate is written as 0, which is what makes the exporter use
            // the quality.
            v.insert(kVideoBitRate, 0);
        }
        // The quality is written in both modes, so the slider's position survives a switch to Bit
        // rate.
        v.insert(kVideoQuality, m_quality->value());

        // An empty field reads 0 and passes; a negative or unparsable value gets the message.
        if (const auto n = wholeNumber(m_keyFrames->text()); n && *n >= 0 && *n <= kMaxKeyFrameInterval)
            v.insert(kKeyFrameInterval, int(*n));
        else
            problem(kKeyFrameInterval, Texts::tr("Use 1 to %1 frames, or leave empty.")
                                           .arg(groupedNumber(kMaxKeyFrameInterval)));

        // A profile or level the codec's list does not know passes only as loaded for this codec.
        auto unknownTo = [&](const QList<SettingChoice>& choices, const QString& value, const QString& loaded) {
            // Automatic always passes, and so does the value as loaded while the loaded codec is
            // still chosen.
            if (value.isEmpty() || (codec == m_loadedCodec && value == loaded))
                return false;
            return std::none_of(choices.begin(), choices.end(), [&](const SettingChoice& c) { return c.value == value; });
        };
        const QList<SettingChoice> profiles = profileChoices(codec);
        // Written when the codec has a list, which is when the row is shown, or for the snapshot.
        if (all || !profiles.isEmpty()) {
            const QString profile = m_profile->currentData().toString();
            v.insert(kProfile, profile);
            if (!profiles.isEmpty() && unknownTo(profiles, profile, m_loadedProfile))
                problem(kProfile, Texts::tr("%1 has no \u201c%2\u201d profile.").arg(codecTitle(codec), profile));
        }
        const QList<SettingChoice> levels = levelChoices(codec);
        if (all || !levels.isEmpty()) {
            const QString level = m_level->currentData().toString();
            v.insert(kLevel, level);
            if (!levels.isEmpty() && unknownTo(levels, level, m_loadedLevel))
                problem(kLevel, Texts::tr("%1 has no level %2.").arg(codecTitle(codec), level));
        }
        if (all || encoderTakesTwoPass(codec))
            v.insert(kTwoPass, m_twoPass->isChecked());
    }

    const bool audio = m_audio->isChecked();
    v.insert(kAudioEnabled, audio);
    if (all || audio) {
        const QString codec = audioCodec();
        if (!codec.isEmpty())
            v.insert(kAudioCodec, codec);
        checkCodec(kAudioCodec, codec, MediaKind::Audio, cont);
        v.insert(kChannels, m_channels->currentData().toInt());
        v.insert(kSampleRate, m_sampleRate->currentData().toInt());
        if (all || takesAudioBitRate(codec)) {
            // The automatic row's text is passed in so choosing it reads as 0.
            const auto kbit = kbitNumber(m_audioBitRate->currentText(), m_audioBitRate->itemText(0));
            // 0 passes as Automatic; a positive rate must round to at least 1 bit per second and
            // be at most 10000 kbit/s.
            if (kbit && *kbit >= 0 && *kbit <= kMaxAudioKbit && (*kbit == 0 || std::llround(*kbit * 1000) > 0))
                v.insert(kAudioBitRate, int(std::llround(*kbit * 1000)));
            else
                problem(kAudioBitRate, Texts::tr("Use 1 to %1 kbit/s, or \u201cAutomatic\u201d.")
                                           .arg(groupedNumber(qint64(kMaxAudioKbit))));
        }
        // The sample size is written only for PCM, whose encoder name already carries it.
        if (all || pcmFormat(codec))
            v.insert(kAudioSampleSize, m_sampleSize->currentData().toInt());
    }
    if (!video && !audio)
        problem(QString(), Texts::tr("Turn on video or sound: a file needs one of them."));
    return v;
}

QVariantMap ExportSettingsEditor::settings() const
{
    // Keys the sheet does not edit, or leaves out because they do not apply, stay as given.
    QVariantMap out = m_original;
    QMap<QString, QString> unreadable;
    const QVariantMap now = fieldValues(&unreadable);
    for (auto it = now.begin(); it != now.end(); ++it) {
        // A field that shows what was loaded was not set by the user: the dictionary keeps its own value
        // for it, or its absence.
        const auto loaded = m_loaded.constFind(it.key());
        // A field still showing its loaded value is not written back. A width left empty, for
        // example, reads 0 as it did when loaded, so a dictionary without a width stays without
        // one.
        if (loaded == m_loaded.constEnd() || loaded.value() != it.value())
            out.insert(it.key(), it.value());
    }
    // A stored value of the wrong type (imported settings are read, not checked) would keep OK refused
    // with nothing the user can change: its field shows something valid in its place, or is hidden.
    // What the field shows replaces it; without a field in use the key goes, and the component's
    // default applies. A field whose text cannot be read keeps it, and OK says so beside that field.
    for (auto it = m_original.begin(); it != m_original.end(); ++it) {
        // Each original entry is checked alone; only one that fails alone is replaced or removed.
        if (ExportSettings::validate(QVariantMap{{it.key(), it.value()}}, nullptr))
            continue;
        // Unreadable keys get no entry in now, so they reach the unreadable test and are kept, and
        // their message stays beside the field.
        if (now.contains(it.key()))
            out.insert(it.key(), now.value(it.key()));
        else if (!unreadable.contains(it.key()))
            out.remove(it.key());
    }
    return out;
}

QMap<QString, QString> ExportSettingsEditor::problems() const
{
    QMap<QString, QString> found;
    // Field problems come first; the whole dictionary is checked only when every field reads
    // cleanly.
    fieldValues(&found);
    if (!found.isEmpty())
        return found;
    const QVariantMap s = settings();
    Error error;
    if (ExportSettings::validate(s, &error))
        return found;
    // The message names the key; find it to put the message beside its field, or under the fields when
    // that field is hidden.
    for (auto it = s.begin(); it != s.end(); ++it) {
        if (!ExportSettings::validate(QVariantMap{{it.key(), it.value()}}, nullptr)) {
            const QLabel* label = m_messages.value(it.key());
            // A row hidden by updateApplicable has a hidden box, so its message goes to the
            // general line instead of a label no one sees.
            const bool shown = label && label->parentWidget()->isVisibleTo(this);
            found.insert(shown ? it.key() : QString(), error.message);
            return found;
        }
    }
    found.insert(QString(), error.message);
    return found;
}

// ---------------------------------------------------------------------------------------------------
// Reactions

void ExportSettingsEditor::edited()
{
    // While loading, the handlers fired by filling fields change nothing; setSettings calls edited
    // once at its end.
    if (m_loading)
        return;
    // Rows are shown or hidden first, because problems checks whether a field's row is visible.
    updateApplicable();
    m_summary->setText(exportSettingsSummary(settings(), m_defaults));
    // m_checking is set only after OK was refused, so problems are shown while typing only from
    // then on.
    if (m_checking)
        showProblems(problems());
}

void ExportSettingsEditor::updateApplicable()
{
    const QString cont = container();
    const bool iso = containerTakesFastStart(cont);
    m_fastStart->setEnabled(iso);
    m_fastStart->setToolTip(iso ? QString()
                                : Texts::tr("Only QuickTime and MPEG-4 files can start with their header."));

    const QString codec = videoCodec();
    // Each message line's parent is the box withMessage made, the widget the form row holds, so
    // the whole row is hidden, label included.
    m_videoForm->setRowVisible(m_messages.value(kProfile)->parentWidget(), !profileChoices(codec).isEmpty());
    m_videoForm->setRowVisible(m_messages.value(kLevel)->parentWidget(), !levelChoices(codec).isEmpty());
    m_videoForm->setRowVisible(m_messages.value(kTwoPass)->parentWidget(), encoderTakesTwoPass(codec));
    // The rate controls of the mode not chosen are disabled, not hidden: both stay visible and
    // only one is edited.
    m_videoBitRate->setEnabled(m_bitRateButton->isChecked());
    m_qualitySlider->setEnabled(m_qualityButton->isChecked());
    m_quality->setEnabled(m_qualityButton->isChecked());

    const QString sound = audioCodec();
    m_audioForm->setRowVisible(m_messages.value(kAudioBitRate)->parentWidget(), takesAudioBitRate(sound));
    m_audioForm->setRowVisible(m_messages.value(kAudioSampleSize)->parentWidget(), pcmFormat(sound).has_value());
    updateSizeNote();
}

void ExportSettingsEditor::updateSizeNote()
{
    const QString codec = videoCodec();
    // Unparsable text counts as 0, the source's size, so the note still shows an example while the
    // field is wrong.
    const int width = int(wholeNumber(m_width->text()).value_or(0));
    const int height = int(wholeNumber(m_height->text()).value_or(0));
    QString note;
    if (encodesAtExactSize(codec)) {
        note = Texts::tr("%1 is written at exactly this size.").arg(codecTitle(codec));
    } else if (!m_sourceSize.isEmpty() && width >= 0 && height >= 0) {
        const QSize out = encodedPictureSize(m_sourceSize, width, height, /*exactSize*/ false);
        note = Texts::tr("The source\u2019s %1\u00D7%2 becomes %3\u00D7%4.")
                   .arg(qRound(m_sourceSize.width()))
                   .arg(qRound(m_sourceSize.height()))
                   .arg(out.width())
                   .arg(out.height());
    } else {
        note = Texts::tr("Fitted inside, its shape kept, never enlarged.");
    }
    m_sizeNote->setText(note);
}

void ExportSettingsEditor::showProblems(const QMap<QString, QString>& problems)
{
    // Several keys share one label, so the labels are collected once each before their texts are
    // set.
    QSet<QLabel*> labels;
    for (QLabel* label : std::as_const(m_messages))
        labels.insert(label);
    for (QLabel* label : std::as_const(labels)) {
        QStringList texts;
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
            if (it.value() == label && problems.contains(it.key()) && !texts.contains(problems.value(it.key())))
                texts << problems.value(it.key());
        label->setText(texts.join(QLatin1Char('\n')));
        label->setVisible(!texts.isEmpty());
    }
}

QLabel* ExportSettingsEditor::messageLabel(const QString& key) const
{
    return m_messages.value(key);
}

void ExportSettingsEditor::colourMessages()
{
    // A red that reads on the window's own background, light or dark.
    const bool dark = isDarkPalette(palette());
    // The two reds are chosen by isDarkPalette on the sheet's palette, light or dark.
    const QColor red = dark ? QColor(255, 130, 120) : QColor(180, 20, 30);
    QSet<QLabel*> labels;
    for (QLabel* label : std::as_const(m_messages))
        labels.insert(label);
    for (QLabel* label : std::as_const(labels)) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, red);
        label->setPalette(p);
    }
}

void ExportSettingsEditor::changeEvent(QEvent* event)
{
    // A palette change can arrive while no message label is registered; with none there is nothing
    // to recolour.
    if (event->type() == QEvent::PaletteChange && !m_messages.isEmpty())
        colourMessages();
    QDialog::changeEvent(event);
}

void ExportSettingsEditor::done(int code)
{
    // Only OK is checked; Cancel and every other code close the sheet without reading the fields.
    if (code == kOKTag) {
        const QMap<QString, QString> found = problems();
        if (!found.isEmpty()) {
            // From now on every edit rechecks, so a message disappears as soon as its field is put
            // right.
            m_checking = true;
            showProblems(found);
            // The first field with a problem takes the focus, ready for typing.
            if (QWidget* field = m_fields.value(found.firstKey()); field && field->isEnabled())
                field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QDialog::done(code);
}

// ---------------------------------------------------------------------------------------------------

QDialog* runExportSettingsEditor(QWidget* parent, const UserInterface::ExportSettingsRequest& request,
                                 std::function<void(std::optional<QVariantMap> settings)> done)
{
    auto* editor = new ExportSettingsEditor(request, parent);
    // Only OK answers settings: Cancel, Escape and the sheet going away with its window answer none.
    runSelfDeletingSheet(editor, [editor, done = std::move(done)](int code, bool finished) {
        // Without a callback the sheet closes with nothing to answer.
        if (!done)
            return;
        // The settings are read inside the callback, while the sheet still exists.
        done(finished && code == ExportSettingsEditor::kOKTag ? std::optional<QVariantMap>(editor->settings())
                                                              : std::nullopt);
    });
    return editor;
}

} // namespace tavlora::ui
