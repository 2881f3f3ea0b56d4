/*
 * Shows the selected preset's name, description, export component, settings summary, ffmpeg
 * arguments and more-information link, and writes the user's edits back to the store. The preset
 * is held only by its object ID and looked up in the store's context on each use. A change
 * notification from the context that names the ID reloads the fields. Edits are written when a
 * field is committed: editingFinished for the line edits, and focus loss or Return for the
 * arguments. Only fields flagged as modified are written, and built-in presets are shown
 * read-only. ffmpegArgumentsProblem is the check an arguments template must pass before it is
 * stored.
 */
#include "ui/windows/PresetDetails.h"

#include "app/AppDelegate.h"
#include "export/FfmpegTemplate.h"
#include "model/ExportComponent.h"
#include "model/Preset.h"
#include "model/StoreStack.h"
#include "platform/desktop/Desktop.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/l10n/Localizer.h"
#include "ui/menus/PopUpMenus.h"
#include "ui/settings/ExportSettingsSummary.h"
#include "ui/views/FieldText.h"
#include "ui/views/Sheets.h"
#include "ui/windows/SourceListModel.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include "ui/views/Fonts.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tavlora::ui {

namespace {

// Gives Texts::tr the "PresetsWindow" translation context, so the strings in this file share the
// window's translations.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(PresetsWindow)
};
constexpr const char* kTable = "PresetsWindow";
constexpr int kIconSize = 32; // logical pixels

// Plain text: the values shown came with the preset (an imported preset's settings name any codec).
QLabel* valueLabel(QWidget* parent, const char* name)
{
    QLabel* label = wrappingLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Only addresses of the web open from the details pane; the preset's text came with the preset.
QUrl webAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Any text that fails the strict parse, is not a web address or has no host gives an empty
    // QUrl, so callers only need to test isValid().
    return desktop::isWebAddress(url) && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

std::optional<QString> ffmpegArgumentsProblem(const QString& arguments)
{
    // Tabs and line breaks are refused first: the template is meant to be one line, and the field
    // turns Tab into a focus move.
    if (arguments.contains(QLatin1Char('\n')) || arguments.contains(QLatin1Char('\r')) ||
        arguments.contains(QLatin1Char('\t')))
        return Texts::tr("Write the arguments on one line, separated by single spaces.");
    const QStringList tokens = FfmpegTemplate(arguments).tokens();
    // QStringList::contains compares whole strings, so {INFILE} must be a token of its own. A
    // token such as "x{INFILE}" does not count.
    if (!tokens.contains(kInfilePlaceholder))
        return Texts::tr("The arguments need {INFILE} on its own, where the movie is read (\"-i {INFILE}\").");
    // {OUTFILE} only has to start a token, so "{OUTFILE}.mp4" passes. For example, "-i {INFILE} -c
    // copy {OUTFILE}.mp4" gives no problem.
    if (std::none_of(tokens.begin(), tokens.end(), [](const QString& t) { return t.startsWith(kOutfilePlaceholder); }))
        return Texts::tr("The arguments need {OUTFILE} where the new file is written (\"{OUTFILE}.mp4\").");
    return std::nullopt;
}

PresetDetails::PresetDetails(AppDelegate& delegate, QWidget* parent) : QWidget(parent), m_delegate(delegate)
{
    setObjectName(QStringLiteral("presetDetails"));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("presetName"));
    m_name->setAccessibleName(QT_TRANSLATE_NOOP("PresetsWindow", "Name"));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("presetDescription"));
    m_description->setAccessibleName(QT_TRANSLATE_NOOP("PresetsWindow", "Description"));
    m_component = valueLabel(this, "presetComponent");
    m_summary = valueLabel(this, "presetSummary");

    m_arguments = new QPlainTextEdit(this);
    m_arguments->setObjectName(QStringLiteral("presetArguments"));
    m_arguments->setAccessibleName(QT_TRANSLATE_NOOP("PresetsWindow", "ffmpeg arguments"));
    m_arguments->setToolTip(QT_TRANSLATE_NOOP("PresetsWindow",
                                              "ffmpeg's arguments: {INFILE} is the movie, {OUTFILE} the new file"));
    m_arguments->setFont(monospacedFont());
    // Tab moves the focus instead of typing a tab, which ffmpegArgumentsProblem would refuse
    // anyway.
    m_arguments->setTabChangesFocus(true);
    m_arguments->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Room for five lines plus 12 pixels for the frame. With a line spacing of 16 this gives 5 ×
    // 16 + 12 = 92.
    m_arguments->setMinimumHeight(m_arguments->fontMetrics().lineSpacing() * 5 + 12);
    // QPlainTextEdit has no editingFinished signal, so eventFilter commits the arguments on focus
    // loss and on Return.
    m_arguments->installEventFilter(this);
    m_argumentsMessage = new QLabel(this);
    m_argumentsMessage->setObjectName(QStringLiteral("presetArgumentsMessage"));
    m_argumentsMessage->setWordWrap(true);
    {
        QPalette warning = m_argumentsMessage->palette();
        warning.setColor(QPalette::WindowText, QColor(0xc0, 0x39, 0x2b));
        m_argumentsMessage->setPalette(warning);
    }
    m_argumentsMessage->hide();
    m_argumentsBox = new QWidget(this);
    auto* argumentsLayout = new QVBoxLayout(m_argumentsBox);
    argumentsLayout->setContentsMargins(0, 0, 0, 0);
    argumentsLayout->addWidget(m_arguments);
    argumentsLayout->addWidget(m_argumentsMessage);

    m_editSettings = new QPushButton(QT_TRANSLATE_NOOP("PresetsWindow", "Edit Settings…"), this);
    m_editSettings->setObjectName(QStringLiteral("editSettingsButton"));
    m_editSettings->setToolTip(QT_TRANSLATE_NOOP("PresetsWindow", "Change the export component's settings"));

    m_moreInfo = new QLabel(this);
    m_moreInfo->setObjectName(QStringLiteral("moreInfoLink"));
    m_moreInfo->setTextFormat(Qt::RichText);
    m_moreInfo->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_moreInfo->setFocusPolicy(Qt::StrongFocus);

    m_builtinNote = new QLabel(QT_TRANSLATE_NOOP("PresetsWindow",
                                                 "Built-in presets cannot be changed. Duplicate one to make "
                                                 "your own."),
                               this);
    m_builtinNote->setObjectName(QStringLiteral("builtinNote"));
    m_builtinNote->setWordWrap(true);
    m_builtinNote->setEnabled(false); // the palette's quiet colour

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("presetIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("presetHeading"));
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    // A heading 1.25 times the label's size: a 12-point font becomes 15 points.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    m_heading->setFont(headingFont);
    m_heading->setTextFormat(Qt::PlainText);
    m_place = new QLabel(this);
    m_place->setObjectName(QStringLiteral("presetPlace"));
    m_place->setTextFormat(Qt::PlainText);
    m_place->setEnabled(false); // the palette's quiet colour
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(m_heading);
    titles->addWidget(m_place);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(m_icon, 0, Qt::AlignTop);
    heading->addLayout(titles, 1);

    // A grid rather than a form layout: rows that hide and show again keep the height of their
    // wrapped texts.
    m_grid = new QGridLayout;
    m_grid->setColumnStretch(1, 1);
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    addRow(QT_TRANSLATE_NOOP("PresetsWindow", "Name:"), m_name);
    addRow(QT_TRANSLATE_NOOP("PresetsWindow", "Description:"), m_description);
    addRow(QT_TRANSLATE_NOOP("PresetsWindow", "Export:"), m_component);
    addRow(QT_TRANSLATE_NOOP("PresetsWindow", "Settings:"), m_summary);
    addRow(QT_TRANSLATE_NOOP("PresetsWindow", "Arguments:"), m_argumentsBox);
    // Rows without a label text get no label widget, so showRow finds none for them.
    addRow(nullptr, m_editSettings);
    addRow(nullptr, m_moreInfo);
    addRow(nullptr, m_builtinNote);
    // A fixed size, together with the left alignment addRow gives it, keeps the button from
    // stretching across the column.
    m_editSettings->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(12);
    layout->addLayout(heading);
    layout->addLayout(m_grid);
    layout->addStretch(1);

    connect(m_name, &QLineEdit::editingFinished, this, &PresetDetails::commitName);
    connect(m_description, &QLineEdit::editingFinished, this, &PresetDetails::commitDescription);
    connect(m_editSettings, &QPushButton::clicked, this, [this] {
        Preset* p = preset();
        if (p && isUserRow(p) && !p->isFFMPEGPreset())
            m_delegate.editPreset(p);
    });
    // The link's href is not used when it is activated. The address is taken again from the preset
    // and checked, so only the preset's own web address opens.
    connect(m_moreInfo, &QLabel::linkActivated, this, [this] {
        // Whatever the label holds, only the preset's own web address is opened.
        if (Preset* p = preset())
            if (const QUrl url = webAddress(p->stringValue(QStringLiteral("moreInfoUrl"))); url.isValid())
                desktop::openURL(url);
    });

    l10n::localize(this, kTable);
    setTabOrder(m_name, m_description);
    setTabOrder(m_description, m_arguments);
    setTabOrder(m_arguments, m_editSettings);
    setTabOrder(m_editSettings, m_moreInfo);
    observe();
    // observe() runs before the first reload. If there is no store context, nothing is observed
    // and preset() stays null.
    reload(true);
}

PresetDetails::~PresetDetails() = default;

Preset* PresetDetails::preset() const
{
    // No preset pointer is kept between calls. The result is null when there is no context or no
    // valid ID, and otherwise whatever the context's liveObject gives for the ID.
    store::ManagedObjectContext* context = m_delegate.storeStack().managedObjectContext();
    if (!context || !m_presetID.isValid())
        return nullptr;
    return context->liveObject<Preset>(m_presetID);
}

void PresetDetails::setPreset(Preset* preset)
{
    const store::ManagedObjectID id = preset ? preset->objectID() : store::ManagedObjectID();
    // Selecting the shown preset again returns here, so typing in progress is not thrown away. A
    // null preset gives an invalid ID and clears the pane.
    if (id == m_presetID)
        return;
    m_presetID = id;
    // The message belonged to the previous preset's template, and while it shows, reload() would
    // keep the arguments field unchanged.
    m_argumentsMessage->hide();
    // A new preset: every field shows it, the focused one too.
    reload(true);
}

void PresetDetails::observe()
{
    store::ManagedObjectContext* context = m_delegate.storeStack().managedObjectContext();
    if (!context)
        return;
    // The token kept in m_token ties the observer to this pane. Notifications that do not name the
    // shown preset's ID are ignored.
    m_token = NotificationCenter::defaultCenter().addObserver(
        store::kContextObjectsDidChangeNotification, context, [this](const Notification& n) {
            const QList<store::ManagedObjectID> ids = store::changedObjectIDs(n.userInfo);
            if (m_presetID.isValid() && ids.contains(m_presetID))
                reload();
        });
}

void PresetDetails::showRow(QWidget* field, bool shown)
{
    field->setVisible(shown);
    // Fields added without a label text have no entry in m_rowLabels, so value() gives null and
    // only the field is hidden.
    if (QWidget* label = m_rowLabels.value(field))
        label->setVisible(shown);
}

void PresetDetails::addRow(const char* text, QWidget* field)
{
    const int row = m_grid->rowCount();
    // Labels of single-line fields sit level with them; those of taller fields at their first line.
    const bool tall = field == m_summary || field == m_argumentsBox;
    if (text) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        // Setting the buddy lets the label's mnemonic move the focus to its field.
        label->setBuddy(field);
        if (tall)
            label->setContentsMargins(0, field == m_argumentsBox ? 4 : 0, 0, 0);
        m_grid->addWidget(label, row, 0, Qt::AlignRight | (tall ? Qt::AlignTop : Qt::AlignVCenter));
        m_rowLabels.insert(field, label);
    }
    m_grid->addWidget(field, row, 1, field == m_editSettings ? Qt::AlignLeft : Qt::Alignment());
}

void PresetDetails::reload(bool everyField)
{
    Preset* p = preset();
    const bool user = isUserRow(p);
    const bool ffmpeg = p && p->isFFMPEGPreset();
    // A new preset: typing meant for the previous one must not stay, nor land on this one.
    if (everyField) {
        // Clearing the modified flags means a later commit of the old typing finds nothing to
        // write.
        m_name->setModified(false);
        m_description->setModified(false);
        m_arguments->document()->setModified(false);
    }
    // The field being typed into keeps its text; the others, a merely focused one too, show the store.
    showText(m_name, p ? p->name() : QString());
    showText(m_description, p ? p->desc() : QString());
    // Long descriptions read from their start; the whole text is in the tool tip.
    if (!m_description->hasFocus())
        m_description->setCursorPosition(0);
    m_description->setToolTip(p ? p->desc() : QString());

    const QIcon icon = p ? presetIcon(p) : QIcon();
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(kIconSize, kIconSize), devicePixelRatioF()));
    m_heading->setText(p ? p->name() : QString());
    QStringList place; // the groups and folders above the preset, outermost first
    // Walks up from the nearest parent, prepending each name, so a preset in folder F inside group
    // G shows "G › F". The walk stops after 8 names.
    for (const Preset* above = p ? p->parent() : nullptr; above && place.size() < 8; above = above->parent())
        place.prepend(above->name());
    m_place->setText(place.join(QStringLiteral(" › ")));
    m_name->setReadOnly(!user);
    m_description->setReadOnly(!user);
    // Shown as the destinations window shows a built-in row: there, but not to be typed into.
    m_name->setEnabled(user);
    m_description->setEnabled(user);

    QString component;
    if (p && ffmpeg) {
        component = QStringLiteral("ffmpeg");
    } else if (p) {
        ExportComponent* c = p->exportComponent(&m_delegate.storeStack());
        // Presets that are not ffmpeg presets show their export component's name, or a note when
        // the delegate's store stack gives no component.
        component = c ? c->name() : Texts::tr("Not available on this computer");
    }
    m_component->setText(component);

    const std::optional<QString> summary = p ? presetSettingsSummary(p, p->settingsData()) : std::nullopt;
    m_summary->setText(summary ? summary->trimmed() : QString());
    // Hidden when there is no summary or it is blank after trimming.
    showRow(m_summary, summary.has_value() && !summary->trimmed().isEmpty());

    showRow(m_argumentsBox, ffmpeg);
    // A refused template stays shown beside its message until it is mended.
    if (everyField || !m_argumentsMessage->isVisibleTo(this))
        showText(m_arguments, p ? p->ffmpegArguments() : QString());
    m_arguments->setReadOnly(!user);

    // Shown for every preset that is not an ffmpeg preset, but enabled only for the user's own.
    showRow(m_editSettings, p && !ffmpeg);
    m_editSettings->setEnabled(user && !ffmpeg);

    const QUrl moreInfo = p ? webAddress(p->stringValue(QStringLiteral("moreInfoUrl"))) : QUrl();
    showRow(m_moreInfo, moreInfo.isValid());
    if (moreInfo.isValid()) {
        // Both the encoded address and the link text are HTML-escaped before they go into the
        // rich-text label.
        m_moreInfo->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(moreInfo.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                     Texts::tr("More about this device").toHtmlEscaped()));
        m_moreInfo->setToolTip(moreInfo.toDisplayString());
    }
    showRow(m_builtinNote, p && !user);
}

// Only what the user typed is written: a field showing an older value must not put it back.
void PresetDetails::commitName()
{
    if (!m_name->isModified())
        return;
    // The flag is cleared first, so a second editingFinished, from Return followed by the focus
    // leaving, writes nothing.
    m_name->setModified(false);
    Preset* p = preset();
    if (isUserRow(p) && !renameRow(p, m_name->text()))
        m_name->setText(p->name()); // a preset always has a name
}

void PresetDetails::commitDescription()
{
    if (!m_description->isModified())
        return;
    m_description->setModified(false);
    Preset* p = preset();
    if (!isUserRow(p))
        return;
    // The description is trimmed, and it is written only when it differs from the stored one, so
    // committing an unchanged field makes no store change.
    const QString desc = m_description->text().trimmed();
    if (desc != p->desc())
        p->setDesc(desc);
}

void PresetDetails::commitArguments()
{
    if (!m_arguments->document()->isModified())
        return;
    Preset* p = preset();
    if (!isUserRow(p) || !p->isFFMPEGPreset())
        return;
    const QString arguments = m_arguments->toPlainText().trimmed();
    // An edit that comes back to the stored text ends the edit and clears any earlier message.
    if (arguments == p->ffmpegArguments()) {
        m_argumentsMessage->hide();
        m_arguments->document()->setModified(false);
        return;
    }
    // A refused template stays an edit: the next commit, the one on close too, tries it again.
    if (const std::optional<QString> problem = ffmpegArgumentsProblem(arguments)) {
        // The modified flag stays set here, so the refused text is neither replaced by reload()
        // nor forgotten by the next commit.
        m_argumentsMessage->setText(Texts::tr("Not saved. %1").arg(*problem));
        m_argumentsMessage->show();
        return;
    }
    m_argumentsMessage->hide();
    m_arguments->document()->setModified(false);
    p->setFfmpegArguments(arguments);
}

void PresetDetails::commitEdits()
{
    // All three fields are committed in turn. Each one writes only if it was modified, so fields
    // that were not typed into are left alone.
    commitName();
    commitDescription();
    commitArguments();
}

bool PresetDetails::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_arguments) {
        // Focus loss commits the arguments but is not consumed, so the editor still handles the
        // event itself.
        if (event->type() == QEvent::FocusOut) {
            commitArguments();
        } else if (event->type() == QEvent::KeyPress) {
            // The template is one line: Return writes it instead of breaking it.
            const auto* key = static_cast<QKeyEvent*>(event);
            // Only the key is checked, so Shift+Return and Enter are consumed as well, and no key
            // in this editor can put in a line break.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                commitArguments();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tavlora::ui
