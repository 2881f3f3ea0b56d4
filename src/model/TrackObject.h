#pragma once
// One track of a media item's source movie, listed so the user can choose which audio track an ffmpeg
// export keeps. At most one audio track of an item is enabled at a time.

#include "model/EasyFetching.h"

namespace tavlora {

class MediaItem;

class TrackObject : public store::ManagedObject, public EasyFetching<TrackObject> {
public:
    static constexpr const char* kEntityName = "Track";

    qint64 trackIndex() const { return integerValue("trackIndex"); }
    qint64 trackID() const { return integerValue("trackID"); }
    QString mediaType() const { return stringValue("mediaType"); }
    QString format() const { return stringValue("format"); }
    QString name() const { return stringValue("name"); }
    QString languageTwoCharCode() const { return stringValue("languageTwoCharCode"); }
    bool isEnabled() const { return boolValue("enabled"); }
    MediaItem* mediaItem() const;

    // Turns every audio track of the same item off, then stores the value on this track: enabling an
    // audio track leaves it the only enabled one; setting a non-audio track also turns all audio off.
    void setEnabled(bool enabled);

    bool isAudioTrack() const { return mediaType() == QLatin1String("soun"); }
    // Whether the owner's preset is an ffmpeg preset (only ffmpeg exports use the track choice).
    bool usesFFMPEGPreset() const;

    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;
};

} // namespace tavlora
