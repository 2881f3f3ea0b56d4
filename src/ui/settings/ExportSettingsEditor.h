#pragma once
// The editor of an export's settings: the dictionary our exporter reads (platform/movie/ExportSettings.h),
// shown over the export component's defaults, as a sheet on a window.
//
// It offers every key the exporter honours and only the choices it can carry out: the containers of the
// component's kind, the codecs this FFmpeg has (the others listed but not choosable), a profile and a
// level only for encoders that take them, fast start only for the QuickTime family of containers, a
// sample size only for PCM. The dictionary it answers is the one it was given with the fields the user
// changed written over it: keys it does not know stay as they were, and a key that was absent stays
// absent unless the user set that field, so the component's later defaults still apply to it. A field
// set back to "as the source" or "automatic" is written as 0 or an empty text, which overrides the
// component's default.
//
// OK checks the fields (sizes, rates, the codecs against FFmpeg and the container) and then
// ExportSettings::validate; a refused value gets a message beside its field and the sheet stays open.
// Cancel, Escape or closing the sheet answer nothing.
//
// Thread contract: main thread.

#include "app/UserInterface.h"
#include "ui/settings/ExportSettingsChoices.h"
#include "ui/settings/ExportSettingsSummary.h"

#include <QDialog>
#include <QMap>
#include <QSizeF>
#include <QVariantMap>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace tavlora::ui {

class ExportSettingsEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKTag = 1;
    static constexpr int kCancelTag = 0;

    explicit ExportSettingsEditor(const UserInterface::ExportSettingsRequest& request, QWidget* parent = nullptr);

    // What OK would answer now: the loaded dictionary with the changed fields written over it. A field
    // whose text cannot be read counts as unchanged here (OK refuses it). A loaded value of the wrong
    // type counts as changed: its field's value replaces it, or, with that field not in use, it is left
    // out.
    QVariantMap settings() const;
    // Shows a dictionary (over the component's defaults) and starts the edit afresh from it.
    void setSettings(const QVariantMap& settings);
    // What OK would refuse, a message by settings key ("" for the sheet as a whole); empty when OK closes.
    QMap<QString, QString> problems() const;

    // The label beside the field of a settings key that shows what OK refused there ("" for the one
    // under the fields); the two sides of the size share one.
    QLabel* messageLabel(const QString& key) const;
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* sourceSizeLabel() const { return m_sizeNote; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Code kOKTag closes only when there are no problems; otherwise their messages show.
    void done(int code) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void build(const UserInterface::ExportSettingsRequest& request);
    QWidget* withMessage(QWidget* field, const QStringList& keys, QWidget* focus = nullptr);
    // The values the fields show, by key; only fields in use (their group on, the field applicable) and
    // readable. problems, when given, collects what cannot be used.
    QVariantMap fieldValues(QMap<QString, QString>* problems) const;
    void fillContainers(const QString& current);
    void fillCodecs(QComboBox* popUp, MediaKind kind, const QString& current);
    void fillProfiles(const QString& profile, const QString& level);
    void selectData(QComboBox* popUp, const QVariant& value, const QString& extraTitle);
    void selectRate(QComboBox* popUp, double value);
    QString videoCodec() const;
    QString audioCodec() const;
    QString container() const;
    void edited();
    void updateApplicable();
    void updateSizeNote();
    void showProblems(const QMap<QString, QString>& problems);
    void colourMessages();

    QVariantMap m_original;  // the dictionary being edited
    QVariantMap m_defaults;  // what an absent key means for the component
    QVariantMap m_loaded;    // fieldValues() as loaded: what differs from it was changed by the user
    QSizeF m_sourceSize;     // the movie's picture, when there is one
    bool m_loading = false;
    bool m_checking = false; // after a refused OK the messages follow the edits

    QComboBox* m_container = nullptr;
    QCheckBox* m_fastStart = nullptr;
    QGroupBox* m_video = nullptr;
    QFormLayout* m_videoForm = nullptr;
    QComboBox* m_videoCodec = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLabel* m_sizeNote = nullptr;
    QComboBox* m_frameRate = nullptr;
    QButtonGroup* m_rateMode = nullptr;
    QRadioButton* m_bitRateButton = nullptr;
    QRadioButton* m_qualityButton = nullptr;
    QLineEdit* m_videoBitRate = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QSpinBox* m_quality = nullptr;
    QLineEdit* m_keyFrames = nullptr;
    QComboBox* m_profile = nullptr;
    QComboBox* m_level = nullptr;
    QCheckBox* m_twoPass = nullptr;
    QGroupBox* m_audio = nullptr;
    QFormLayout* m_audioForm = nullptr;
    QComboBox* m_audioCodec = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_sampleRate = nullptr;
    QComboBox* m_audioBitRate = nullptr;
    QComboBox* m_sampleSize = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_generalMessage = nullptr;
    QMap<QString, QLabel*> m_messages; // by settings key, "" for the sheet's own
    QMap<QString, QWidget*> m_fields;  // the field that takes the focus for a key's problem
    QString m_wantedProfile, m_wantedLevel;
    // The codec the settings were loaded with, and the profile and level loaded for it: a value its
    // list does not know is kept only with that codec.
    QString m_loadedCodec, m_loadedProfile, m_loadedLevel;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Opens the editor window-modal on parent and returns it at once; it deletes itself once it has ended.
// done runs exactly once: with the edited settings (valid by ExportSettings::validate) after OK, or with
// nothing after Cancel, Escape, or the editor going away unanswered.
QDialog* runExportSettingsEditor(QWidget* parent, const UserInterface::ExportSettingsRequest& request,
                                 std::function<void(std::optional<QVariantMap> settings)> done);

} // namespace tavlora::ui
