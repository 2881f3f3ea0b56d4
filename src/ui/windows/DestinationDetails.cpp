/*
 * Shows and edits one Destination in a scrolling form: heading, name, description and connection
 * type, a location group whose rows depend on the kind of destination, and a podcast form.
 * detailsParts decides what shows and what is editable; reload fills the fields from the store,
 * and each commit function writes one field back through write. The pane keeps only an object ID
 * and context and looks the live object up each time; store changes to it or to any connection
 * type schedule a deferred reload. Only fields marked modified are written, and pending typing is
 * committed before the destination or type changes and when the pane goes.
 */
#include "ui/windows/DestinationDetails.h"

#include "app/AppDelegate.h"
#include "model/CatalogueSeeder.h"
#include "model/ConnectionType.h"
#include "model/Destination.h"
#include "model/SeparatorRow.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/images/NamedImages.h"
#include "ui/main/CredentialsSheet.h"
#include "ui/sheets/PodcastSheets.h"
#include "ui/views/FieldText.h"
#include "ui/views/Sheets.h"
#include "ui/views/WheelGuard.h"
#include "ui/windows/SourceListModel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tavlora::ui {

namespace {

// Gives the code in this namespace tr() under the DestinationDetails context, so its strings
// translate along with the pane's.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(DestinationDetails)
};

// What the password field holds for a stored password: characters nobody types (private use), which a
// password field shows as dots. They stand for the password without being any part of it.
const QString kPasswordStandIn = QString(8, QChar(0xE000));

// The connection types in the order the catalogue lists them, any others after them by name.
QList<ConnectionType*> sortedTypes(store::ManagedObjectContext* context)
{
    // Null and deleted objects from the fetch are left out, so the pop-up never offers them.
    QList<ConnectionType*> types;
    for (ConnectionType* t : ConnectionType::fetchAllObjectsInContext(context))
        if (t && !t->isDeleted())
            types << t;
    const QStringList& order = CatalogueSeeder::builtinConnectionTypes();
    // A catalogue type ranks at its index in the catalogue list and any other type at
    // order.size(), so all others tie after it; e.g. with three catalogue types, every unknown
    // type ranks 3.
    const auto rank = [&order](const ConnectionType* t) {
        const qsizetype i = order.indexOf(t->name());
        return i < 0 ? order.size() : i;
    };
    // Equal ranks fall back to name order; stable_sort keeps the fetch order of types whose rank
    // and name both match.
    std::stable_sort(types.begin(), types.end(), [&](const ConnectionType* a, const ConnectionType* b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : a->name() < b->name();
    });
    return types;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decisions

DetailsParts detailsParts(const Destination& d)
{
    DetailsParts parts;
    const QString identifier = d.identifier();
    // Groups and the separator are headers of the list, not places a movie goes.
    if (!d.isLeaf() || isSeparatorRow(&d) || !d.parent())
        return parts;
    // Catalogue rows show but stay read-only; their type row still shows when they already have a
    // connection type.
    parts.editable = !d.isBuiltin();
    parts.type = parts.editable || d.connectionType();
    // Every leaf that gets this far can be tested, unless the last branch below turns it off.
    parts.test = true;
    // The YouTube and media-library rows return early and never set the podcast flag, so they get
    // no podcast group.
    if (identifier == QLatin1String("youtube")) {
        parts.youTube = true;
        parts.type = false; // the account is the place
        return parts;
    }
    if (identifier == QLatin1String("itunes")) {
        parts.mediaLibrary = true;
        return parts;
    }
    // Every other leaf offers podcast settings, unless it turns out to have no connection type
    // yet.
    parts.podcast = true;
    if (identifier == QLatin1String("sameassource")) {
        parts.sameAsSource = true;
    } else if (d.isFTPDestination()) {
        parts.server = true;
    } else if (d.isFileDestination()) {
        parts.folder = true;
        // The folder dialog is offered only where the row is editable.
        parts.chooseFolder = parts.editable;
    } else {
        // No connection type yet: nothing can be reached until one is chosen.
        parts.test = false;
        parts.podcast = false;
    }
    return parts;
}

// Empty after trimming means no port of the destination's own and gives an empty string, which
// differs from no value, meaning the text is refused; e.g. " 8080 " gives "8080", while "0", "abc"
// or "70000" give no value.
std::optional<QString> portToStore(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return QString::number(port); // "0021" is stored as "21"
}

// ---------------------------------------------------------------------------------------------------
// The details pane

DestinationDetails::DestinationDetails(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_content(new QWidget)
    , m_icon(new QLabel(m_content))
    , m_heading(new QLabel(m_content))
    , m_summary(new QLabel(m_content))
    , m_identity(new QFormLayout)
    , m_name(new QLineEdit(m_content))
    , m_desc(new QLineEdit(m_content))
    , m_type(new QComboBox(m_content))
    , m_placeBox(new QGroupBox(Texts::tr("Location"), m_content))
    , m_place(new QFormLayout)
    , m_folder(new QLineEdit(m_placeBox))
    , m_chooseButton(new QPushButton(Texts::tr("Choose\u2026"), m_placeBox))
    , m_folderRow(new QWidget(m_placeBox))
    , m_host(new QLineEdit(m_placeBox))
    , m_port(new QLineEdit(m_placeBox))
    , m_serverRow(new QWidget(m_placeBox))
    , m_username(new QLineEdit(m_placeBox))
    , m_password(new QLineEdit(m_placeBox))
    , m_placeNote(sheetNote(QString(), m_placeBox))
    , m_youTubeAccount(new QPushButton(Texts::tr("YouTube Account\u2026"), m_placeBox))
    , m_test(new QPushButton(Texts::tr("Test Connection"), m_placeBox))
    , m_podcastBox(new QGroupBox(Texts::tr("Podcast"), m_content))
    , m_podcast(new PodcastSettingsForm(m_podcastBox))
    , m_lineEdits{m_name, m_desc, m_folder, m_host, m_port, m_username, m_password}
{
    setObjectName(QStringLiteral("destinationDetails"));
    // The dialog sits behind a function member that chooseFolder calls; an empty result (the
    // dialog cancelled) comes back as no value.
    m_chooseFolder = [this](const QString& start) -> std::optional<QString> {
        const QString chosen = QFileDialog::getExistingDirectory(
            window(), Texts::tr("Choose the Folder for %1").arg(m_name->text()), start,
            QFileDialog::ShowDirsOnly);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };

    // --- the heading ---
    m_icon->setFixedSize(32, 32);
    m_icon->setObjectName(QStringLiteral("destinationIcon"));
    m_heading->setObjectName(QStringLiteral("destinationHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    // A quarter larger than the label's own font, e.g. 13 points becomes 16.25.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    m_heading->setFont(headingFont);
    m_summary->setObjectName(QStringLiteral("destinationSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    // The summary takes the palette's placeholder colour and can be selected with the mouse to
    // copy it.
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* headingText = new QVBoxLayout;
    headingText->setSpacing(2);
    headingText->addWidget(m_heading);
    headingText->addWidget(m_summary);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(10);
    headingRow->addWidget(m_icon, 0, Qt::AlignTop);
    headingRow->addLayout(headingText, 1);

    // --- name, description, type ---
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setAccessibleName(Texts::tr("Name"));
    m_desc->setObjectName(QStringLiteral("descriptionField"));
    m_desc->setAccessibleName(Texts::tr("Description"));
    m_desc->setPlaceholderText(Texts::tr("A line about where the movies go"));
    m_type->setObjectName(QStringLiteral("connectionTypePopUp"));
    m_type->setAccessibleName(Texts::tr("Connection type"));
    m_type->setToolTip(Texts::tr("How the movies reach this destination"));
    m_type->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Line edits commit on editingFinished (Return or losing the focus), not on every keystroke.
    connect(m_name, &QLineEdit::editingFinished, this, &DestinationDetails::commitName);
    connect(m_desc, &QLineEdit::editingFinished, this, &DestinationDetails::commitDesc);
    // activated fires only for a user's choice, not for setCurrentIndex in fillTypes, so filling
    // the pop-up during a reload never calls chooseType.
    connect(m_type, qOverload<int>(&QComboBox::activated), this, &DestinationDetails::chooseType);
    // The details pane scrolls: its pop-ups take the wheel only once the user is in them.
    for (QWidget* popUp : std::initializer_list<QWidget*>{m_type, m_podcast->languagePopUp(), m_podcast->categoryPopUp()})
        guardWheel(popUp);
    m_identity->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_identity->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_identity->addRow(Texts::tr("Name:"), m_name);
    m_identity->addRow(Texts::tr("Description:"), m_desc);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(m_type);
    typeRow->addStretch(1);
    // This is the third row of m_identity, index 2, which reload shows or hides by that index; a
    // row added above it would change which row that call hides.
    m_identity->addRow(Texts::tr("Type:"), typeRow);

    // --- where the movies go ---
    m_placeBox->setObjectName(QStringLiteral("locationBox"));
    m_folder->setObjectName(QStringLiteral("folderField"));
    m_folder->setAccessibleName(Texts::tr("Folder"));
    m_chooseButton->setObjectName(QStringLiteral("chooseFolderButton"));
    m_chooseButton->setToolTip(Texts::tr("Choose the folder the movies are put in"));
    m_chooseButton->setAutoDefault(false);
    connect(m_folder, &QLineEdit::editingFinished, this, &DestinationDetails::commitFolder);
    connect(m_chooseButton, &QPushButton::clicked, this, &DestinationDetails::chooseFolder);
    auto* folderLayout = new QHBoxLayout(m_folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(6);
    folderLayout->addWidget(m_folder, 1);
    folderLayout->addWidget(m_chooseButton);

    m_host->setObjectName(QStringLiteral("hostField"));
    m_host->setAccessibleName(Texts::tr("Server address"));
    m_host->setPlaceholderText(Texts::tr("files.example.org"));
    m_port->setObjectName(QStringLiteral("portField"));
    m_port->setAccessibleName(Texts::tr("Port"));
    m_port->setToolTip(Texts::tr("Empty: the usual port of the connection type"));
    // Allows at most five digits with blanks around them while typing; the range 1 to 65535 is
    // checked only on commit, by portToStore.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*\\d{0,5}\\s*")), m_port));
    // Room for seven zeros plus 16 pixels, e.g. 7 × 8 + 16 = 72 pixels when a digit is 8 pixels
    // wide.
    m_port->setMaximumWidth(m_port->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 7 + 16);
    connect(m_host, &QLineEdit::editingFinished, this, &DestinationDetails::commitHost);
    connect(m_port, &QLineEdit::editingFinished, this, &DestinationDetails::commitPort);
    auto* serverLayout = new QHBoxLayout(m_serverRow);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    serverLayout->setSpacing(6);
    serverLayout->addWidget(m_host, 1);
    auto* portLabel = new QLabel(Texts::tr("Port:"), m_serverRow);
    portLabel->setBuddy(m_port);
    serverLayout->addWidget(portLabel);
    serverLayout->addWidget(m_port);

    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setAccessibleName(Texts::tr("User name"));
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setAccessibleName(Texts::tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setToolTip(Texts::tr("Stored enciphered; type a new one to replace it"));
    // The pane watches the password field's focus events so it can select kPasswordStandIn whole
    // (see eventFilter).
    m_password->installEventFilter(this);
    connect(m_username, &QLineEdit::editingFinished, this, &DestinationDetails::commitUsername);
    // textEdited fires only for the user's edits, not for setText, so passwordEdited sees typing
    // and not reload filling the field.
    connect(m_password, &QLineEdit::textEdited, this, &DestinationDetails::passwordEdited);
    connect(m_password, &QLineEdit::editingFinished, this, &DestinationDetails::commitPassword);

    m_placeNote->setObjectName(QStringLiteral("locationNote"));
    m_youTubeAccount->setObjectName(QStringLiteral("youTubeAccountButton"));
    m_youTubeAccount->setToolTip(Texts::tr("Sign in to the YouTube account the movies are uploaded to"));
    m_youTubeAccount->setAutoDefault(false);
    connect(m_youTubeAccount, &QPushButton::clicked, this, [this] {
        // The dialog opens only while a destination is shown; it goes by its name, not by a row
        // kept from earlier.
        if (Destination* d = destination())
            askForYouTubeUsernameAndPassword(*d, window());
    });
    m_test->setObjectName(QStringLiteral("testConnectionButton"));
    m_test->setToolTip(Texts::tr("Check now that movies can be delivered here"));
    m_test->setAutoDefault(false);
    connect(m_test, &QPushButton::clicked, this, [this] {
        // Typed but unwritten fields are committed first, so the test runs against what the form
        // shows.
        commitEdits();
        if (Destination* d = destination())
            m_delegate.testConnection(d);
    });

    m_place->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_place->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // reload shows and hides these rows by their field widgets rather than by index, so their
    // order here can change.
    m_place->addRow(Texts::tr("Server:"), m_serverRow);
    m_place->addRow(Texts::tr("Folder:"), m_folderRow);
    m_place->addRow(Texts::tr("User name:"), m_username);
    m_place->addRow(Texts::tr("Password:"), m_password);
    // The note row has no label and spans both columns of the form.
    m_place->addRow(m_placeNote);
    auto* placeButtons = new QHBoxLayout;
    placeButtons->addWidget(m_youTubeAccount);
    placeButtons->addStretch(1);
    placeButtons->addWidget(m_test);
    auto* placeLayout = new QVBoxLayout(m_placeBox);
    placeLayout->addLayout(m_place);
    placeLayout->addLayout(placeButtons);

    // --- the podcast ---
    m_podcastBox->setObjectName(QStringLiteral("podcastBox"));
    auto* podcastLayout = new QVBoxLayout(m_podcastBox);
    podcastLayout->addWidget(m_podcast);
    // Podcast changes go through write, so they are dropped during a reload and each is processed
    // as a change of its own; an unchanged value writes nothing.
    connect(m_podcast, &PodcastSettingsForm::publishChanged, this, [this](bool on) {
        write([on](Destination& d) {
            if (d.publishPodcast() != on)
                d.setValueForKey(on, QStringLiteral("publishPodcast"));
        });
    });
    connect(m_podcast, &PodcastSettingsForm::textCommitted, this, [this](const QString& key, const QString& text) {
        write([&](Destination& d) {
            // The form's key names the Destination value directly, so each text field of the form
            // maps to one stored key.
            if (d.stringValue(key) != text)
                d.setValueForKey(text, key);
        });
    });
    connect(m_podcast, &PodcastSettingsForm::categoryChosen, this, [this](const AppDelegate::PodcastMenuEntry& e) {
        write([&](Destination& d) { AppDelegate::selectPodcastCategory(&d, e); });
    });
    connect(m_podcast, &PodcastSettingsForm::languageChosen, this, [this](const AppDelegate::PodcastMenuEntry& e) {
        write([&](Destination& d) { AppDelegate::selectPodcastLanguage(&d, e); });
    });
    connect(m_podcast, &PodcastSettingsForm::manageRequested, this, [this] {
        commitEdits();
        if (Destination* d = destination())
            m_delegate.managePodcast(d);
    });

    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(16, 14, 16, 14);
    contentLayout->setSpacing(12);
    contentLayout->addLayout(headingRow);
    contentLayout->addLayout(m_identity);
    contentLayout->addWidget(m_placeBox);
    contentLayout->addWidget(m_podcastBox);
    contentLayout->addStretch(1);

    // A short window scrolls the fields rather than squeezing them.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailsScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content widget takes the viewport's width; with the horizontal bar off, only vertical
    // scrolling is left.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_content);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The tab order follows the visual order of the form, where the server row sits above the
    // folder row.
    setTabOrder(m_name, m_desc);
    setTabOrder(m_desc, m_type);
    setTabOrder(m_type, m_host);
    setTabOrder(m_host, m_port);
    setTabOrder(m_port, m_folder);
    setTabOrder(m_folder, m_chooseButton);
    setTabOrder(m_chooseButton, m_username);
    setTabOrder(m_username, m_password);
    setTabOrder(m_password, m_youTubeAccount);
    setTabOrder(m_youTubeAccount, m_test);
    setTabOrder(m_test, m_podcast);

    // No destination is set yet, so this first reload hides the content and empties the type
    // pop-up.
    reloadNow();
}

DestinationDetails::~DestinationDetails()
{
    // Text still being typed is written before the pane goes, while the fields and m_context still
    // exist.
    commitEdits();
    // The fields lose the focus as they go, after this object: their endings must not reach it.
    for (QLineEdit* field : m_lineEdits)
        field->disconnect(this);
    // The filter is removed and the podcast form disconnected for the same reason as the line
    // edits: nothing they send on their way out may reach this object.
    m_password->removeEventFilter(this);
    m_podcast->disconnect(this);
}

void DestinationDetails::setDestination(Destination* destination)
{
    // A destination without a context counts as none: ID and context are then both empty, as
    // before any destination was set.
    store::ManagedObjectContext* context = destination ? destination->managedObjectContext() : nullptr;
    const store::ManagedObjectID id = destination && context ? destination->objectID() : store::ManagedObjectID();
    // Same destination again: nothing is committed and the modified flags stay, so only a reload
    // runs.
    if (id == m_id && context == m_context) {
        reloadNow();
        return;
    }
    commitEdits(); // what was typed belongs to the destination it was typed for
    m_id = id;
    // The observer is tied to one context, so it is replaced only when the context changes; the
    // old token is reset before the new context is watched.
    if (context != m_context) {
        m_storeToken.reset();
        m_context = context;
        if (context)
            m_storeToken = NotificationCenter::defaultCenter().addObserver(
                store::kContextObjectsDidChangeNotification, context, [this](const Notification& n) {
                    // A change to this destination, or to any connection type (whose names fill
                    // the pop-up), schedules one reload; one match is enough, so the loop returns
                    // at once.
                    for (const store::ManagedObjectID& changed : store::changedObjectIDs(n.userInfo))
                        if (changed == m_id || changed.entityName() == QLatin1String(ConnectionType::kEntityName)) {
                            scheduleReload();
                            return;
                        }
                });
    }
    // Typing meant for the previous destination must not land on this one.
    for (QLineEdit* field : m_lineEdits)
        field->setModified(false);
    // The field no longer shows the old destination's kPasswordStandIn; showPassword sets the flag
    // again for the new one during the reload below.
    m_passwordStandsIn = false;
    reloadNow();
}

Destination* DestinationDetails::destination() const
{
    // No context or an invalid ID means no destination; liveObject's result is returned as is, and
    // every caller here checks it for null.
    if (!m_context || !m_id.isValid())
        return nullptr;
    return m_context->liveObject<Destination>(m_id);
}

void DestinationDetails::scheduleReload()
{
    // Several notifications before the event loop runs again yield a single reload: the flag stays
    // set until the zero-delay timer fires.
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    // The timer's context is this pane, so it does not fire after the pane is destroyed; the flag
    // check skips it when reloadNow already ran, e.g. from setDestination.
    QTimer::singleShot(0, this, [this] {
        if (m_reloadPending)
            reloadNow();
    });
}

void DestinationDetails::reloadNow()
{
    // m_reloading brackets the fill so that any write the filling causes is ignored by write
    // rather than sent back to the store.
    m_reloadPending = false;
    m_reloading = true;
    reload();
    m_reloading = false;
}

void DestinationDetails::reload()
{
    Destination* d = destination();
    m_content->setVisible(d != nullptr);
    if (!d) {
        // Emptying the pop-up makes the next fillTypes rebuild it, since its shown names no longer
        // match.
        m_type->clear();
        return;
    }
    const DetailsParts parts = detailsParts(*d);

    m_icon->setPixmap(namedImage(d->isFileDestination() ? QStringLiteral("harddisk_32") : QStringLiteral("world_32"))
                          .pixmap(QSize(32, 32), devicePixelRatioF()));
    m_heading->setText(d->name());
    QString summary = d->desc();
    // Server and folder rows sum up their place, the media-library row shows its library folder as
    // a file URL, and any other row shows its description.
    if (parts.server || parts.folder)
        summary = d->destinationSummary();
    else if (parts.mediaLibrary)
        summary = QStringLiteral("file://") + MediaLibrary::libraryFolder();
    m_summary->setText(summary);
    // Hidden when empty so the heading has no blank line under it.
    m_summary->setVisible(!summary.isEmpty());

    showText(m_name, d->name());
    showText(m_desc, d->desc());
    for (QWidget* w : {static_cast<QWidget*>(m_name), static_cast<QWidget*>(m_desc), static_cast<QWidget*>(m_type)})
        w->setEnabled(parts.editable);
    fillTypes(d);
    m_identity->setRowVisible(2, parts.type); // the type row

    // Where the movies go.
    m_place->setRowVisible(m_serverRow, parts.server);
    // The folder row also shows for a server, where it is relabelled as the folder on the server.
    m_place->setRowVisible(m_folderRow, parts.folder || parts.server);
    m_place->setRowVisible(m_username, parts.server);
    m_place->setRowVisible(m_password, parts.server);
    // labelForField gives the label the form made from the row's text, so only that label's text
    // changes.
    if (auto* label = qobject_cast<QLabel*>(m_place->labelForField(m_folderRow)))
        label->setText(parts.server ? Texts::tr("Folder on server:") : Texts::tr("Folder:"));
    m_chooseButton->setVisible(parts.chooseFolder);
    showText(m_folder, d->initialDirectory());
    m_folder->setPlaceholderText(parts.server ? Texts::tr("/ (the folder you log in to)") : QString());
    showText(m_host, d->host());
    showText(m_port, d->port());
    showText(m_username, d->username());
    // showPassword leaves the field alone while the user is typing a new password in it.
    showPassword(*d);
    for (QWidget* w : {static_cast<QWidget*>(m_folder), static_cast<QWidget*>(m_host), static_cast<QWidget*>(m_port),
                       static_cast<QWidget*>(m_username), static_cast<QWidget*>(m_password)})
        w->setEnabled(parts.editable);

    QString note;
    // The note is chosen in this order; the last case is a row that shows its type row but has
    // neither folder nor server, that is, one with no connection type yet.
    if (parts.youTube)
        note = Texts::tr("Movies are uploaded to the YouTube account Tavlora is signed in to. Tavlora signs in "
                         "through your web browser and never stores your Google password.");
    else if (parts.mediaLibrary)
        note = Texts::tr("Movies are added to the media library in %1, TV shows and movies each in their own "
                         "folder.")
                   .arg(QDir::toNativeSeparators(MediaLibrary::libraryFolder()));
    else if (parts.sameAsSource)
        note = Texts::tr("Each movie is put in the folder of the file it was made from.");
    else if (!parts.folder && !parts.server && parts.type)
        note = Texts::tr("Choose how the movies reach this destination.");
    m_placeNote->setText(note);
    m_place->setRowVisible(m_placeNote, !note.isEmpty());
    // The box shows whenever it has something in it: a place row, the test button or a note.
    m_placeBox->setVisible(parts.folder || parts.server || parts.test || !note.isEmpty());
    m_youTubeAccount->setVisible(parts.youTube);
    m_test->setVisible(parts.test);

    // The podcast.
    m_podcastBox->setVisible(parts.podcast);
    m_podcast->showSettings(podcastSettingsOf(*d));
    // The podcast form is read-only unless the row offers podcast settings.
    m_podcast->setEditable(parts.podcast);
}

void DestinationDetails::fillTypes(const Destination* destination)
{
    // The pop-up is rebuilt only when the sorted type names differ from the ones it shows, so a
    // reload that changes no type leaves its items as they are.
    const QList<ConnectionType*> types = sortedTypes(m_context);
    QStringList names;
    for (const ConnectionType* t : types)
        names << t->name();
    QStringList shown;
    for (int i = 0; i < m_type->count(); ++i)
        shown << m_type->itemText(i);
    if (names != shown) {
        m_type->clear();
        for (ConnectionType* t : types)
            m_type->addItem(t->name(), t->uriRepresentation());
    }
    const ConnectionType* current = destination ? destination->connectionType() : nullptr;
    m_type->setPlaceholderText(Texts::tr("Choose"));
    // Index -1 with the placeholder text shows "Choose" for a destination without a type; indexOf
    // also gives -1 for a type not in the sorted list.
    m_type->setCurrentIndex(current ? int(types.indexOf(const_cast<ConnectionType*>(current))) : -1);
}

void DestinationDetails::showPassword(const Destination& d)
{
    // While the focused field holds a new password being typed, a reload leaves it untouched.
    if (m_password->hasFocus() && m_password->isModified())
        return;
    // Dots for a stored password: the stand-in, never the password's own characters.
    const bool stored = !d.password().isEmpty() || !d.passwordData().isEmpty();
    // The flag records that the field shows kPasswordStandIn, which commitPassword must never
    // write as a password.
    m_passwordStandsIn = stored;
    m_password->setText(stored ? kPasswordStandIn : QString());
    // Filling the field is not typing: the modified flag is cleared so commits skip it.
    m_password->setModified(false);
}

void DestinationDetails::passwordEdited(const QString& text)
{
    // Only the first edit after the field showed kPasswordStandIn needs cleaning; later edits are
    // ordinary typing.
    if (!m_passwordStandsIn)
        return;
    // The first edit of the stand-in: whatever of it is left (typing after it, deleting a character of
    // it) goes, and what the user typed is the new password.
    m_passwordStandsIn = false;
    QString typed = text;
    // E.g. typing "x" at the end leaves the eight private-use characters followed by "x"; removing
    // them leaves "x".
    typed.remove(QChar(0xE000));
    if (typed != text)
        m_password->setText(typed);
    // setText clears the modified flag, so it is set again for commitPassword to write the typed
    // text.
    m_password->setModified(true);
}

bool DestinationDetails::eventFilter(QObject* watched, QEvent* event)
{
    // The stand-in is replaced, not added to: the field is selected whole when it gets the focus.
    if (watched == m_password && event->type() == QEvent::FocusIn && m_passwordStandsIn)
        QTimer::singleShot(0, m_password, [this] {
            // Checked again when the deferred call runs, since an edit may have cleared the flag
            // by then.
            if (m_passwordStandsIn)
                m_password->selectAll();
        });
    // The event always goes on: the filter only adds the selection and never swallows the focus.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------
// Writing

void DestinationDetails::write(const std::function<void(Destination&)>& change)
{
    Destination* d = destination();
    // Nothing is written without a destination or during a reload, so filling the fields never
    // writes back to the store.
    if (!d || m_reloading)
        return;
    change(*d);
    if (m_context)
        m_context->processPendingChanges(); // each edit is an undo step of its own
}

void DestinationDetails::commitEdits()
{
    // Each commit does nothing for an unmodified field, so this writes only what was typed; the
    // podcast form commits last.
    commitName();
    commitDesc();
    commitFolder();
    commitHost();
    commitPort();
    commitUsername();
    commitPassword();
    m_podcast->commitEdits();
}

void DestinationDetails::commitName()
{
    if (!m_name->isModified())
        return;
    // Cleared even when there is no destination, so the old text is never committed later against
    // another one.
    m_name->setModified(false);
    Destination* d = destination();
    if (!d)
        return;
    // The field then shows the name the row has: the one typed, trimmed, or the old one when it was
    // emptied (renameRow refuses that) or the row cannot be renamed.
    if (detailsParts(*d).editable)
        write([&](Destination& dest) { renameRow(&dest, m_name->text()); });
    m_name->setText(d->name());
}

// Shared by the plain text fields: get and set are the Destination accessors of one value; the
// text is trimmed when asked and written only on an editable row where it differs, so an unchanged
// commit writes nothing.
void DestinationDetails::commitText(QLineEdit* field, bool trim, QString (Destination::*get)() const,
                                    void (Destination::*set)(const QString&))
{
    if (!field->isModified())
        return;
    field->setModified(false);
    const QString text = trim ? field->text().trimmed() : field->text();
    write([&](Destination& d) {
        if (detailsParts(d).editable && (d.*get)() != text)
            (d.*set)(text);
    });
}

void DestinationDetails::commitDesc()
{
    // The description is kept as typed, blanks included, unlike the other text fields.
    commitText(m_desc, false, &Destination::desc, &Destination::setDesc);
}

void DestinationDetails::commitFolder()
{
    commitText(m_folder, true, &Destination::initialDirectory, &Destination::setInitialDirectory);
}

void DestinationDetails::commitHost()
{
    commitText(m_host, true, &Destination::host, &Destination::setHost);
}

void DestinationDetails::commitPort()
{
    if (!m_port->isModified())
        return;
    m_port->setModified(false);
    const std::optional<QString> port = portToStore(m_port->text());
    Destination* d = destination();
    // Refused text puts the stored port back in the field, e.g. typing 70000 shows the previous
    // port again.
    if (!port) {
        if (d)
            m_port->setText(d->port()); // no port: the stored one stays
        return;
    }
    write([&](Destination& dest) {
        if (detailsParts(dest).editable && dest.port() != *port)
            dest.setPort(*port);
    });
    // The field shows the normalized text whether or not write stored it, e.g. on a read-only row.
    m_port->setText(*port);
}

void DestinationDetails::commitUsername()
{
    // A stray blank is never part of a user name.
    commitText(m_username, true, &Destination::username, &Destination::setUsername);
}

void DestinationDetails::commitPassword()
{
    // Nothing is written while the field still shows kPasswordStandIn, so those characters never
    // become the password.
    if (!m_password->isModified() || m_passwordStandsIn)
        return;
    m_password->setModified(false);
    const QString password = m_password->text();
    write([&](Destination& d) {
        if (detailsParts(d).editable && d.password() != password)
            d.setPassword(password); // enciphered at once; an empty one removes the stored password
    });
    // The field is refilled from the store: the typed text turns into kPasswordStandIn, or the
    // field empties when the password was removed.
    if (Destination* d = destination())
        showPassword(*d);
}

void DestinationDetails::chooseType(int index)
{
    const QUrl uri = m_type->itemData(index).toUrl();
    // The item's URI is looked up in the context; no context or an object that is not a
    // ConnectionType gives null, and then nothing is written.
    auto* type = m_context ? dynamic_cast<ConnectionType*>(m_context->objectWithURI(uri)) : nullptr;
    // Pending typing is written before the type changes, against the type it was typed under.
    commitEdits();
    write([&](Destination& d) {
        if (type && detailsParts(d).editable && d.connectionType() != type)
            d.setConnectionType(type); // also the new type's usual port
    });
    // Reloaded at once rather than deferred, since the new type changes which rows show.
    reloadNow();
}

void DestinationDetails::chooseFolder()
{
    Destination* d = destination();
    // Refused unless the row offers the folder dialog, which also means it is editable; the write
    // below therefore skips that check.
    if (!d || !detailsParts(*d).chooseFolder || !m_chooseFolder)
        return;
    // A typed folder is committed first, so the dialog opens at it.
    commitFolder();
    const QString start = d->initialDirectory();
    // The dialog starts in the home folder when no folder is stored.
    const std::optional<QString> chosen = m_chooseFolder(start.isEmpty() ? QDir::homePath() : start);
    if (!chosen || chosen->isEmpty())
        return;
    // cleanPath tidies the chosen path, e.g. "/a/b/../c/" becomes "/a/c".
    const QString folder = QDir::cleanPath(*chosen);
    write([&](Destination& dest) {
        if (dest.initialDirectory() != folder)
            dest.setInitialDirectory(folder);
    });
    // Reloaded at once so the field and summary show the new folder.
    reloadNow();
}

} // namespace tavlora::ui
