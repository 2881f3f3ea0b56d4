#pragma once
// The destinations window's right side: the fields of the selected destination, written to the store
// when each is committed (Return, the focus leaving it, a choice in a pop-up), like bindings.
//
//  - name, description and connection type;
//  - where the movies go, by kind: a folder (with "Choose…"), a server (address, port, folder, user name,
//    password), the YouTube account, the media library, or the source's own folder;
//  - "Test Connection" (the controller's check, with its sheet);
//  - the podcast the destination keeps (PodcastSettingsForm) with "Manage Podcast…".
//
// Built-in rows keep their name, type and place: those fields show, disabled. Fields that do not apply
// to the kind of destination are hidden (detailsParts() decides).
//
// The password is never shown: a stored one shows as dots that stand for it (not its characters), and
// only a password the user types is written, through Destination::setPassword, which enciphers it.
//
// The details pane follows the store: a change made elsewhere shows on the next turn of the event loop,
// except in the field the user is typing in; a destination deleted elsewhere leaves the details pane empty.
//
// Thread contract: main thread only, like the store's main context, which must outlive the details pane
// while it shows a destination.

#include "platform/core/NotificationCenter.h"
#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavlora {
class AppDelegate;
class Destination;
namespace store {
class ManagedObjectContext;
}
} // namespace tavlora

namespace tavlora::ui {

class PodcastSettingsForm;

// --- decisions ---

// Which parts of the details pane a destination shows.
struct DetailsParts {
    bool editable = false;     // name, description, type and place can be changed (not for built-in rows)
    bool type = false;         // the connection type pop-up
    bool folder = false;       // a local folder
    bool chooseFolder = false; // "Choose…" beside it
    bool server = false;       // address, port, folder on the server, user name, password
    bool youTube = false;      // the YouTube account
    bool mediaLibrary = false; // the media library's folder
    bool sameAsSource = false; // the source's own folder
    bool test = false;         // "Test Connection"
    bool podcast = false;      // the podcast group
    bool operator==(const DetailsParts&) const = default;
};
DetailsParts detailsParts(const Destination& destination);

// What a port field's text is stored as: the number without blanks, or empty (the protocol's usual
// port); nothing when the text is no port (1 to 65535).
std::optional<QString> portToStore(const QString& typed);

// --- the details pane ---

class DestinationDetails : public QWidget {
    Q_OBJECT
public:
    explicit DestinationDetails(AppDelegate& delegate, QWidget* parent = nullptr);
    // Writes what is still being typed before the fields go.
    ~DestinationDetails() override;

    // The destination shown; null shows nothing. What was typed for the one shown before is written first.
    void setDestination(Destination* destination);
    // Null when none is shown or it is gone.
    Destination* destination() const;

    // Writes every field that was changed and not committed yet (the window calls it before it closes).
    void commitEdits();
    // Brings the fields in line with the store now (they follow it by themselves on the next turn).
    void reloadNow();

    // Asks for a folder starting at startFolder; nothing when cancelled. By default a folder dialog on
    // the details pane's window; tests put their own in place.
    using FolderChooser = std::function<std::optional<QString>(const QString& startFolder)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* descriptionField() const { return m_desc; }
    QComboBox* typePopUp() const { return m_type; }
    QLineEdit* folderField() const { return m_folder; }
    QPushButton* chooseFolderButton() const { return m_chooseButton; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* youTubeAccountButton() const { return m_youTubeAccount; }
    QLabel* placeNote() const { return m_placeNote; }
    PodcastSettingsForm* podcastForm() const { return m_podcast; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleReload();
    void reload();
    void fillTypes(const Destination* destination);
    void showPassword(const Destination& destination);
    // One edit of the destination, ended as an undo step of its own.
    void write(const std::function<void(Destination&)>& change);
    // A text field's edit (trimmed first when `trim`), written when it differs from the stored text.
    void commitText(QLineEdit* field, bool trim, QString (Destination::*get)() const,
                    void (Destination::*set)(const QString&));
    void commitName();
    void commitDesc();
    void commitFolder();
    void commitHost();
    void commitPort();
    void commitUsername();
    void commitPassword();
    void chooseType(int index);
    void chooseFolder();
    void passwordEdited(const QString& text);

    AppDelegate& m_delegate;
    store::ManagedObjectContext* m_context = nullptr;
    store::ManagedObjectID m_id;
    NotificationCenter::Token m_storeToken;
    bool m_reloadPending = false;
    bool m_reloading = false;
    bool m_passwordStandsIn = false; // the password field holds the stand-in for a stored password
    FolderChooser m_chooseFolder;

    QWidget* m_content;
    QLabel* m_icon;
    QLabel* m_heading;
    QLabel* m_summary;
    QFormLayout* m_identity;
    QLineEdit* m_name;
    QLineEdit* m_desc;
    QComboBox* m_type;
    QGroupBox* m_placeBox;
    QFormLayout* m_place;
    QLineEdit* m_folder;
    QPushButton* m_chooseButton;
    QWidget* m_folderRow;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QWidget* m_serverRow;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QLabel* m_placeNote;
    QPushButton* m_youTubeAccount;
    QPushButton* m_test;
    QGroupBox* m_podcastBox;
    PodcastSettingsForm* m_podcast;
    // Every line edit, for what is done to all of them at once.
    std::array<QLineEdit*, 7> m_lineEdits;
};

} // namespace tavlora::ui
