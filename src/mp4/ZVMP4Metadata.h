#pragma once
// The iTunes-style tags of an MP4 file as a dictionary from tag names to strings, a few one-byte flags
// and the cover artwork, plus the program's tables of media kinds, content ratings, genres and ratings.

#include "platform/mp4/Mp4File.h"

#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

namespace tavlora {

class ZVMP4Metadata {
public:
    ZVMP4Metadata() = default;
    // initWithSourcePath:fileHandle: — reads the tags, then clears the edited flags.
    ZVMP4Metadata(const QString& sourcePath, const mp4::Mp4File* file);

    void readMetaDataFromFileHandle(const mp4::Mp4File& file);
    // Puts the tags into the open file (written when the file is saved). False, with the reason in
    // `error`, when something cannot be written (artwork that cannot be encoded).
    bool writeMetadataWithFileHandle(mp4::Mp4File* file, Error* error = nullptr);

    QVariantMap& tagsDict() { return m_tags; }
    const QVariantMap& tagsDict() const { return m_tags; }
    const QString& sourcePath() const { return m_sourcePath; }

    const QImage& artwork() const { return m_artwork; }
    void setArtwork(const QImage& image) { m_artwork = image; }
    const QUrl& artworkURL() const { return m_artworkURL; }
    void setArtworkURL(const QUrl& url) { m_artworkURL = url; }
    quint8 mediaKind() const { return m_mediaKind; }
    void setMediaKind(quint8 v) { m_mediaKind = v; }
    quint8 contentRating() const { return m_contentRating; }
    void setContentRating(quint8 v) { m_contentRating = v; }
    quint8 hdVideo() const { return m_hdVideo; }
    void setHdVideo(quint8 v) { m_hdVideo = v; }
    quint8 gapless() const { return m_gapless; }
    void setGapless(quint8 v) { m_gapless = v; }
    quint8 podcast() const { return m_podcast; }
    void setPodcast(quint8 v) { m_podcast = v; }
    bool isEdited() const { return m_isEdited; }
    void setIsEdited(bool v) { m_isEdited = v; }
    bool isArtworkEdited() const { return m_isArtworkEdited; }
    void setIsArtworkEdited(bool v) { m_isArtworkEdited = v; }

    static const QStringList& availableMetadata();
    static const QStringList& writableMetadata();
    static const QStringList& availableGenres();
    static QStringList availableRatings();

    bool setMediaKindFromString(const QString& name);
    bool setContentRatingFromString(const QString& name);
    bool setArtworkFromFilePath(const QString& path);

    static QString genreFromIndex(int index);       // empty when the ID has no genre
    static int genreIndexFromString(const QString& name);
    static QString ratingFromIndex(int index);
    static int ratingIndexFromString(const QString& displayName);
    // The iTunes rating string of a row ("--" for headings and blanks); empty outside the table.
    static QString ratingStringFromIndex(int index);

    static QString stringFromArray(const QVariantList& dicts);
    static QVariantList dictArrayFromString(const QString& names);
    static QString stringFromMetadata(const QByteArray& bytes);

    bool setTag(const QVariant& value, const QString& key);
    void removeTagForKey(const QString& key);
    bool mergeMetadata(const ZVMP4Metadata& other);

private:
    QString m_sourcePath;
    QVariantMap m_tags;
    QImage m_artwork;
    QUrl m_artworkURL;
    quint8 m_mediaKind = 0;
    quint8 m_contentRating = 0;
    quint8 m_hdVideo = 0;
    quint8 m_gapless = 0;
    quint8 m_podcast = 0;
    bool m_isEdited = false;
    bool m_isArtworkEdited = false;
};

} // namespace tavlora
