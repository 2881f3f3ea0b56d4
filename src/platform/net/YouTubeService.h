#pragma once
// The YouTube client: video uploads through the resumable upload protocol of the YouTube Data API (v3)
// and the list of video categories, both signed in through an OAuth session.
//
// An upload first opens an upload session (POST of the video's metadata, answered with the session's
// address, which must be on the scheme, host and port the upload was sent to: every chunk carries the
// access token there), then sends the file in chunks (PUT with Content-Range). When a chunk fails on the
// way (connection lost, server error 5xx, timeout), the service is asked how much it has (PUT
// "bytes */size") and the upload goes on from there after a pause, a bounded number of times: a dropped
// connection resumes instead of starting again. A sign-in service that cannot be reached for a token
// counts as such a failure too. A refused token (401) is refreshed once per step and the step sent
// again. Refusals (quota, a bad request, an expired session, a refused sign-in) end the upload with the
// service's own words. An empty file is refused before anything is sent. The file is streamed from disk,
// never held in memory.
//
// Main thread only; reports arrive there.

#include "platform/core/Error.h"

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace tavlora::net {

class OAuthSession;

// Error codes of the YouTube client (domain kYouTubeErrorDomain).
inline const QString kYouTubeErrorDomain = QStringLiteral("TavloraYouTube");
enum YouTubeError {
    YouTubeNotConfigured = 1, // no client id or secret (the sign-in's message names the settings)
    YouTubeSignInFailed,      // the sign-in failed, timed out, was closed, or the token was refused
    YouTubeQuotaExceeded,     // the account's or the project's quota is used up
    YouTubeRefused,           // any other refusal of the service (its message is the error's)
    YouTubeSessionLost,       // the upload session expired or vanished; resuming is impossible
    YouTubeGaveUp,            // the connection kept failing after every retry
    YouTubeBadAnswer,         // an answer that does not follow the protocol (or names a session elsewhere)
    YouTubeLocalFile,         // the file cannot be read, is empty, or shrank while it was sent
};

// The permissions the sign-in asks for: uploading videos, and reading the account's lists (categories).
inline const QStringList kYouTubeScopes{QStringLiteral("https://www.googleapis.com/auth/youtube.upload"),
                                        QStringLiteral("https://www.googleapis.com/auth/youtube.readonly")};

// The metadata an upload carries.
struct YouTubeVideoEntry {
    QString title;
    QString description;
    QStringList keywords;
    QString categoryTerm; // the category's id
    bool isPrivate = false;
    QString mimeType = QStringLiteral("video/mp4");
};

struct YouTubeCategoryInfo {
    QString term;  // the id uploads name
    QString label; // the display name
};

struct YouTubeUploadTuning {
    qint64 chunkBytes = 8 << 20;    // rounded down to a multiple of 256 KiB, as the protocol asks (at least 256 KiB)
    int maxRetries = 6;             // resumptions of one upload in a row without progress
    int firstRetryDelayMs = 1000;   // doubled after each retry without progress
    int requestTimeoutMs = 10 * 60 * 1000; // for one chunk
    int lowSpeedBytes = 1024;       // a chunk slower than this per second for lowSpeedSeconds is retried
    int lowSpeedSeconds = 60;
};

class YouTubeUpload : public QObject {
    Q_OBJECT
public:
    ~YouTubeUpload() override;
    void start();
    // Stops the upload; nothing is reported afterwards.
    void cancel();
    // Whatever the caller attaches (the local path and the media item, for its completion).
    QVariantMap userData;

signals:
    void progress(qint64 delivered, qint64 total);
    // The video was accepted; videoId is its id on the service.
    void finished(const QString& videoId);
    void failed(const tavlora::Error& error);

private:
    friend class YouTubeService;
    YouTubeUpload(OAuthSession& session, QUrl uploadUrl, QString path, YouTubeVideoEntry entry,
                  YouTubeUploadTuning tuning);
    struct Impl;
    std::unique_ptr<Impl> d;
};

class YouTubeService {
public:
    // apiBase: the service's address ("https://www.googleapis.com"); uploads go to
    // apiBase + "/upload/youtube/v3/videos", the category list is apiBase + "/youtube/v3/videoCategories".
    YouTubeService(OAuthSession& session, QUrl apiBase);

    void setTuning(const YouTubeUploadTuning& tuning) { m_tuning = tuning; }
    const YouTubeUploadTuning& tuning() const { return m_tuning; }
    OAuthSession& session() const { return m_session; }
    QUrl apiBase() const { return m_apiBase; }
    void setApiBase(const QUrl& base) { m_apiBase = base; }

    // An upload of the file at path with entry; it starts when start() is called.
    std::unique_ptr<YouTubeUpload> insertEntry(const QString& path, const YouTubeVideoEntry& entry) const;

    // The categories a video can be filed under (assignable ones only) for a region (ISO 3166 code),
    // in the service's order.
    void fetchCategories(const QString& regionCode, std::function<void(Result<QList<YouTubeCategoryInfo>>)> done,
                         QObject* context = nullptr) const;

private:
    OAuthSession& m_session;
    QUrl m_apiBase;
    YouTubeUploadTuning m_tuning;
};

} // namespace tavlora::net
