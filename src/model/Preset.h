#pragma once
// The export setting a media item carries. Either a movie-export-component preset (manufacturer and
// subtype of the component, its settings dictionary in settingsData, and settings for the hardware
// encoder), or an ffmpeg preset (no component, an argument template with "{INFILE}" and "{OUTFILE}").
// Presets form a tree: the groups "builtin" and "custom", folder rows (identifier "folder") inside the
// built-in group, the separator "z_separator", and the presets themselves.

#include "model/EasyFetching.h"

#include <optional>

namespace tavlora {

class ExportComponent;
class StoreStack;

class Preset : public store::ManagedObject, public EasyFetching<Preset> {
public:
    static constexpr const char* kEntityName = "Preset";

    // --- stored values ---
    QString uuid() const { return stringValue("uuid"); }
    QString identifier() const { return stringValue("identifier"); }
    void setIdentifier(const QString& v) { setValueForKey(v.isNull() ? QVariant() : QVariant(v), "identifier"); }
    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
    QString desc() const { return stringValue("desc"); }
    void setDesc(const QString& v) { setValueForKey(v, "desc"); }
    bool isBuiltin() const { return boolValue("builtin"); }
    void setBuiltin(bool v) { setValueForKey(v, "builtin"); }
    bool isActive() const { return boolValue("active"); }
    void setActive(bool v) { setValueForKey(v, "active"); }
    QVariant exportComponentManufacturer() const { return valueForKey("exportComponentManufacturer"); }
    QVariant exportComponentSubtype() const { return valueForKey("exportComponentSubtype"); }
    QByteArray settingsData() const { return dataValue("settingsData"); }
    QString ffmpegArguments() const { return stringValue("ffmpegArguments"); }
    void setFfmpegArguments(const QString& v) { setValueForKey(v.isNull() ? QVariant() : QVariant(v), "ffmpegArguments"); }
    QByteArray iconData() const { return dataValue("iconData"); }
    void setIconData(const QByteArray& v) { setValueForKey(v.isEmpty() ? QVariant() : QVariant(v), "iconData"); }

    Preset* parent() const { return relatedObject<Preset>("parent"); }
    void setParent(Preset* p) { setObjectForRelationship("parent", p); }
    QList<Preset*> children() const { return relatedObjects<Preset>("children"); }

    // Sort position set by the seeding and the built-in reader on the very object; 0 otherwise.
    unsigned sortIndex() const { return m_sortIndex; }
    void setSortIndex(unsigned v) { m_sortIndex = v; }

    // --- derived values ---
    static bool multipass() { return false; }
    bool isFolder() const { return identifier() == QLatin1String("folder"); }
    bool menuItemEnabled() const { return !isFolder(); }
    bool menuItemBoldFont() const { return isFolder(); }
    bool isLeaf() const;
    QString builtinSortKey() const;
    bool isFFMPEGPreset() const;
    // The export component the preset's manufacturer and subtype codes name, in the stack's store; null
    // for a null stack or when the store has no such component.
    ExportComponent* exportComponent(StoreStack* stack) const;
    // The store has this preset's export component and that component has a settings editor.
    bool canDuplicate() const;
    QString identifierFirstWord() const;
    QString nameWithFolderName() const;
    QString nameWithFolderNameAndResolution() const;
    // Two lines describing the video and sound settings; no value without settingsData.
    std::optional<QString> presetSummary() const;
    // What an export fills in where the stored settings say nothing: the defaults of the registered export
    // component the preset's codes name, which the exporter merges under the settings (ExportSettings::
    // merged). Empty for a preset without codes or a component this build lacks.
    QVariantMap componentDefaultSettings() const;
    // The export copies the movie as it is into a self-contained QuickTime movie: no settings are used.
    bool flattens() const { return identifier() == QLatin1String("flattened"); }
    QString uniqueID() const { return uuid(); }

    // The group "custom" of context, parent of every preset the user adds: the built-in row with that
    // identifier (a user's row that merely carries it is no group). Null for a null context or none.
    static Preset* customGroup(store::ManagedObjectContext* context);
    // The icon of the presets the user makes (resources/equalizer_32.png) as PNG bytes, read once;
    // empty when the resource is missing.
    static QByteArray defaultIconData();

    // --- actions ---
    // A copy under "custom": its own uuid, no identifier, not built in, named "<name> copy".
    Preset* duplicate();

    void awakeFromInsert() override;
    // The derived texts the lists sort and show by ("nameWithFolderName", "nameWithFolderNameAndResolution")
    // answer through key-value reads like stored values.
    QVariant valueForKey(const QString& key) const override;

private:
    unsigned m_sortIndex = 0;
};

// The integer value of the leading digits of a text (blanks and a sign allowed first); 0 when none.
qint64 leadingIntegerValue(const QString& text);

} // namespace tavlora
