/*
 * Keeps the track rows of a media item, with the rule that at most one audio ("soun") track of an
 * item is enabled, and tells whether the item's preset exports through ffmpeg. setEnabled() and
 * setting "enabled" by key both apply that rule. valueForKey() answers the two derived keys before
 * it falls back to stored ones.
 */
#include "model/TrackObject.h"

#include "model/MediaItem.h"
#include "model/Preset.h"

namespace tavlora {

MediaItem* TrackObject::mediaItem() const { return relatedObject<MediaItem>("mediaItem"); }

void TrackObject::setEnabled(bool enabled)
{
    // With an owner, every audio track of the item is switched off first, this one included, so
    // the store below leaves at most this track enabled.
    if (store::ManagedObject* owner = objectForRelationship(QStringLiteral("mediaItem"))) {
        for (store::ManagedObject* track : owner->objectsForRelationship(QStringLiteral("tracks")))
            if (track->stringValue("mediaType") == QLatin1String("soun"))
                track->ManagedObject::setValueForKey(false, QStringLiteral("enabled"));
    } else if (isAudioTrack()) {
        ManagedObject::setValueForKey(false, QStringLiteral("enabled"));
    }
    ManagedObject::setValueForKey(enabled, QStringLiteral("enabled"));
}

bool TrackObject::usesFFMPEGPreset() const
{
    const store::ManagedObject* owner = objectForRelationship(QStringLiteral("mediaItem"));
    const store::ManagedObject* preset = owner ? owner->objectForRelationship(QStringLiteral("preset")) : nullptr;
    if (!preset)
        return false;
    // A preset row that is not a Preset object counts as ffmpeg when both of its export component
    // fields are nil.
    if (auto* p = dynamic_cast<const Preset*>(preset))
        return p->isFFMPEGPreset();
    return preset->isNilValue(QStringLiteral("exportComponentManufacturer"))
        && preset->isNilValue(QStringLiteral("exportComponentSubtype"));
}

QVariant TrackObject::valueForKey(const QString& key) const
{
    if (key == QLatin1String("isAudioTrack"))
        return isAudioTrack();
    if (key == QLatin1String("usesFFMPEGPreset"))
        return usesFFMPEGPreset();
    return ManagedObject::valueForKey(key);
}

void TrackObject::setValueForKey(const QVariant& value, const QString& key)
{
    // Bindings set "enabled" by key; the audio rule holds for them too.
    if (key == QLatin1String("enabled"))
        setEnabled(value.toBool());
    else
        ManagedObject::setValueForKey(value, key);
}

} // namespace tavlora
