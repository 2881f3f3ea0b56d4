// The background subtitle render: the movie it writes for the source's picture size, the clear end of
// a request it cannot serve or a write that fails, and the delivery on the main thread to a receiver
// that is still there.
#include "services/render/RenderSubtitlesOperation.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tavlora;

namespace {

// Only the font family is set; every other setting keeps its default.
SubtitleAppearance look()
{
    SubtitleAppearance a;
    a.fontFamily = QStringLiteral("DejaVu Sans");
    return a;
}

// One cue from 500 to 1500 ms in a 3000 ms source with a 320x240 picture; each failure case below
// breaks one of these fields.
RenderSubtitlesRequest request(const QString& path)
{
    RenderSubtitlesRequest r;
    r.cues = {*SubtitleItem::initWithLine(QStringLiteral("Hello"), 500, 1500)};
    r.naturalSize = QSizeF(320, 240);
    r.sourceDurationMs = 3000;
    r.subtitleMoviePath = path;
    return r;
}

// Picture size and length of the written movie, as ffprobe reads them.
struct Probed {
    int width = 0, height = 0;
    double seconds = 0;
};
Probed probe(const QString& path)
{
    const QJsonObject info = test::probe(path);
    const QJsonObject stream = info.value("streams").toArray().at(0).toObject();
    return {stream.value("width").toInt(), stream.value("height").toInt(),
            info.value("format").toObject().value("duration").toString().toDouble()};
}

} // namespace

TEST(RenderSubtitlesOperation, WritesTheMovieForTheNaturalPictureSize)
{
    QTemporaryDir dir;
    const RenderSubtitlesRequest r = request(dir.filePath(QStringLiteral("s.mov")));
    // main() runs the operation synchronously on this thread, without the queue.
    const RenderSubtitlesResult result = RenderSubtitlesOperation(r, look()).main();
    ASSERT_TRUE(result.error.isNull()) << qPrintable(result.error.message);
    // The expected band height comes from a renderer built with the same look, picture size,
    // natural height and cues.
    const SubtitleBandRenderer expected(look(), QSize(320, 240), 240, r.cues);
    EXPECT_EQ(result.subtitleMovieHeight, expected.geometry().bandHeight);
    const Probed p = probe(r.subtitleMoviePath);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, result.subtitleMovieHeight);
    // The movie lasts the whole 3 s source, not just until the cue ends at 1.5 s.
    EXPECT_NEAR(p.seconds, 3.0, 0.001);
}

TEST(RenderSubtitlesOperation, RequestsItCannotServeAndFailedWritesEndWithAReason)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::function<void(RenderSubtitlesRequest&)> change;
        int code;
    } cases[] = {
        {"no picture", [](RenderSubtitlesRequest& r) { r.naturalSize = QSizeF(); }, RenderSubtitlesErrorNoPicture},
        {"no length", [](RenderSubtitlesRequest& r) { r.sourceDurationMs = 0; }, RenderSubtitlesErrorNoDuration},
        {"folder missing", [&dir](RenderSubtitlesRequest& r) { r.subtitleMoviePath = dir.filePath("gone/s.mov"); },
         RenderSubtitlesErrorWriteFailed},
    };
    // Captures the Qt messages sent while the cases run. It is released once they have been read.
    auto log = std::make_unique<test::MessageLog>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSubtitlesRequest r = request(dir.filePath(QStringLiteral("s.mov")));
        c.change(r);
        const RenderSubtitlesResult result = RenderSubtitlesOperation(r, look()).main();
        EXPECT_EQ(result.error.code, c.code) << qPrintable(result.error.message);
        EXPECT_FALSE(result.error.message.isEmpty());
        // No case leaves a file behind, including the one whose write fails.
        EXPECT_FALSE(QFile::exists(r.subtitleMoviePath));
    }
    QStringList warnings;
    for (const test::MessageLog::Message& m : log->messages())
        if (m.type == QtWarningMsg)
            warnings << m.text;
    log.reset();
    // Only the failed write logs this warning, and only once; the two requests refused up front
    // log nothing under that text.
    EXPECT_EQ(warnings.filter(QStringLiteral("RenderSubtitlesOperation updateMovieFile failed")).size(), 1)
        << qPrintable(warnings.join('\n'));
}

TEST(RenderSubtitlesOperation, DeliversOnTheMainThreadOnlyToAReceiverStillThere)
{
    QTemporaryDir dir;
    auto receiver = std::make_unique<QObject>();
    std::optional<RenderSubtitlesResult> delivered;
    QThread* deliveredOn = nullptr;
    // start() runs the operation in the background and hands the result to the callback through
    // the receiver.
    const auto operation = RenderSubtitlesOperation::start(
        request(dir.filePath(QStringLiteral("a.mov"))), look(), receiver.get(), [&](const RenderSubtitlesResult& r) {
            delivered = r;
            deliveredOn = QThread::currentThread();
        });
    // Rendering and writing the movie can be slow, so the wait allows up to 60 s.
    ASSERT_TRUE(test::waitUntil([&] { return delivered.has_value(); }, 60000));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_TRUE(delivered->error.isNull());
    EXPECT_EQ(probe(dir.filePath(QStringLiteral("a.mov"))).height, delivered->subtitleMovieHeight);

    // A receiver gone before the result arrives, and a cancelled operation, hear nothing.
    int calls = 0;
    auto gone = std::make_unique<QObject>();
    const auto orphan = RenderSubtitlesOperation::start(request(dir.filePath(QStringLiteral("b.mov"))), look(),
                                                        gone.get(), [&](const RenderSubtitlesResult&) { ++calls; });
    // The receiver is destroyed while the operation may still be running.
    gone.reset();
    const auto cancelled = RenderSubtitlesOperation::start(request(dir.filePath(QStringLiteral("c.mov"))), look(),
                                                           receiver.get(), [&](const RenderSubtitlesResult&) { ++calls; });
    // Cancelled right after it is started, before it can deliver.
    cancelled->cancel();
    OperationQueue::shared().waitUntilAllOperationsAreFinished(); // both results are posted by now
    EXPECT_TRUE(orphan->isFinished() && cancelled->isFinished());
    // Delivers any results still queued for the main thread; neither callback may run.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
