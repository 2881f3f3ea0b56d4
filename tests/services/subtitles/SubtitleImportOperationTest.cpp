// The import operation end to end over files: encodings guessed or given, results and errors per file,
// overlaps, languages from file names, delivery on the main thread, round trips and truncated files.

#include "platform/defaults/UserDefaults.h"
#include "platform/text/TextEncoding.h"
#include "services/subtitles/EncodingDetector.h"
#include "services/subtitles/SubtitleImportOperation.h"
#include "toolkit/NumberStrings.h"
#include "toolkit/StringUtilities.h"

#include "EncodingFixtures.h"
#include "RecordingDelegate.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::subtitles;
using tavlora::test::cuesOf;
using tavlora::test::RecordingDelegate;

namespace {

class SubtitleImport : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The text in a legacy encoding, converted by iconv as a subtitle made elsewhere would be.
    static QByteArray legacy(const QString& text, const char* charset)
    {
        const std::optional<QByteArray> bytes = test::iconvEncode(text, charset);
        EXPECT_TRUE(bytes.has_value()) << "iconv cannot write the text in " << charset;
        return bytes.value_or(QByteArray());
    }

    // Imports synchronously (the operation body on this thread) and returns the results in file order.
    QVariantList import(const QStringList& paths, std::optional<qint64> encoding = SubtitleImportOperation::kGuessEncoding,
                        std::optional<QString> defaultLanguage = QString())
    {
        auto op = SubtitleImportOperation::create(nullptr, paths, encoding);
        op->setDefaultLanguage(defaultLanguage);
        op->main();
        EXPECT_EQ(op->importedObjects().size(), op->importedResults().size());
        return op->importedResults();
    }

    QVariantMap importOne(const QString& path, std::optional<qint64> encoding = SubtitleImportOperation::kGuessEncoding,
                          std::optional<QString> defaultLanguage = QString())
    {
        const QVariantList results = import({path}, encoding, defaultLanguage);
        EXPECT_EQ(results.size(), 1);
        return results.value(0).toMap();
    }

    static QString textOf(const QVariantMap& result)
    {
        QString all;
        for (const SubtitleItem& item : cuesOf(result))
            all += item.line();
        return all;
    }

    static Error errorOf(const QVariantMap& result) { return result.value(keys::kError).value<Error>(); }

    test::IsolatedHome home; // the settings the import reads live here
    QTemporaryDir dir;
};

// Three cues; the text of each is the cue line plus its closing line feed.
QString srtOf(const QStringList& lines)
{
    QString s;
    for (int i = 0; i < lines.size(); ++i)
        s += QStringLiteral("%1\n00:00:0%2,000 --> 00:00:0%3,500\n%4\n\n").arg(i + 1).arg(2 * i + 1).arg(2 * i + 2).arg(lines[i]);
    return s;
}

QString joinedCueText(const QStringList& lines)
{
    QString s;
    for (const QString& l : lines)
        s += l + u'\n';
    return s;
}

} // namespace

TEST_F(SubtitleImport, LegacyEncodingsAreDetectedAndDecoded)
{
    const QStringList czech{QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy."),
                            QStringLiteral("Ahoj Petře, kde máš tašku?"),
                            QStringLiteral("Byl jsem v kině. Film byl hrozný.")};
    const QStringList russian{QStringLiteral("Где ты был всю ночь? Я ждала тебя."),
                              QStringLiteral("Скажи мне правду, или я уйду сегодня."),
                              QStringLiteral("Съешь же ещё этих мягких французских булок.")};
    const QStringList greek{QStringLiteral("Πού ήσουν όλη τη νύχτα; Σε περίμενα."),
                            QStringLiteral("Πες μου την αλήθεια, αλλιώς θα φύγω σήμερα."),
                            QStringLiteral("Το πρωί θα πάμε μαζί στη θάλασσα.")};
    const QStringList japanese{QStringLiteral("昨日の夜はどこにいたの？ずっと待っていたのよ。"),
                               QStringLiteral("本当のことを言って。さもないと今日出ていくわ。"),
                               QStringLiteral("明日の朝、一緒に海へ行きましょう。")};
    const QStringList german{QStringLiteral("Wo warst du die ganze Nacht? Ich habe auf dich gewartet."),
                             QStringLiteral("Sag mir die Wahrheit, sonst gehe ich noch heute. Grüße an Jürgen."),
                             QStringLiteral("Morgen früh fahren wir zusammen an den Strand. Süß, schön und größer.")};
    const QStringList french{QStringLiteral("Où étais-tu toute la nuit ? Je t'ai attendu."),
                             QStringLiteral("Dis-moi la vérité, sinon je m'en vais aujourd'hui même."),
                             QStringLiteral("Demain matin, nous irons ensemble à la plage. Ça te plaît ?")};
    struct Case {
        QString name;
        QStringList text;            // the cues
        QByteArray bytes;
        const char* detectedCharset; // compared without regard to case; nullptr: not compared
        qint64 encodingUsed;         // -1: guessed without certainty
        const char* mimeName = nullptr; // when it differs from the detected name
        qint64 encodingGiven = SubtitleImportOperation::kGuessEncoding;
    };
    // Cues written with iconv, and the charset the detector names for them.
    const auto written = [](const char* name, const QStringList& text, const char* iconvName,
                            const char* detectedCharset, qint64 encodingUsed, const char* mimeName = nullptr) {
        return Case{QString::fromLatin1(name), text, legacy(srtOf(text), iconvName), detectedCharset, encodingUsed,
                    mimeName};
    };
    // A labelled fixture of the encoding-guess test, imported as a file.
    const auto labelled = [](const char* name, qint64 encodingUsed,
                             qint64 encodingGiven = SubtitleImportOperation::kGuessEncoding) {
        const test::EncodingFixture& f = test::encodingFixture(QLatin1String(name));
        return Case{f.name, f.cues, f.bytes, nullptr, encodingUsed, nullptr, encodingGiven};
    };
    const Case cases[] = {
        // Central European is never taken as certain: the byte scores decide between Latin-2 and Latin-1.
        written("czech", czech, "WINDOWS-1250", "windows-1250", -1),
        // ICU is far less sure of Cyrillic and Greek than uchardet: the guess is used but reported as unsure.
        written("russian-1251", russian, "WINDOWS-1251", "windows-1251", -1),
        written("russian-koi8", russian, "KOI8-R", "koi8-r", -1),
        written("greek-1253", greek, "WINDOWS-1253", "iso-8859-7", -1),
        written("greek-8859", greek, "ISO-8859-7", "iso-8859-7", -1),
        written("japanese", japanese, "SHIFT_JIS", "shift_jis", 8),
        written("german", german, "WINDOWS-1252", "iso-8859-1", 5),
        written("french", french, "WINDOWS-1252", "iso-8859-1", -1),
        written("french-utf8", french, "UTF-8", "utf-8", 4),
        // With a byte-order mark (iconv writes one for "UTF-16"): certain, and decoded as UTF-16 (10).
        written("french-utf16", french, "UTF-16", "utf-16", 10),
        // Plain ASCII is certain.
        written("english-ascii", {QStringLiteral("Where were you all night?"), QStringLiteral("Tell me the truth.")},
                "ASCII", "ascii", 1, "us-ascii"),
        labelled("english ASCII medium", text::kASCII),
        labelled("german UTF-8 short", text::kUTF8),
        labelled("french UTF-16LE+BOM short", text::kUnicode),
        labelled("russian UTF-32BE+BOM short", text::kUTF32),
        // Unicode without a byte-order mark, told by its NUL bytes.
        labelled("chinese-simplified UTF-16LE medium", text::kUTF16LittleEndian),
        labelled("japanese UTF-16BE short", text::kUTF16BigEndian),
        labelled("greek UTF-32LE short", text::kUTF32LittleEndian),
        labelled("arabic UTF-32BE medium", text::kUTF32BigEndian),
        labelled("german ISO-8859-1 medium", text::kISOLatin1),
        labelled("czech WINDOWS-1250 short", -1),
        // Decoded by iconv, for which ICU here has no converter; ICU lists no charset that reads them alike.
        labelled("romanian ISO-8859-16 medium", -1),
        labelled("vietnamese VISCII medium", -1),
        labelled("ukrainian KOI8-U medium", -1),
        // Asked for by number, as after the user picks it from the list of encodings.
        labelled("romanian ISO-8859-16 short", text::kISOLatin10, text::kISOLatin10),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.bytes.isEmpty());
        const EncodingGuess guess = EncodingDetector::detect(c.bytes);
        if (c.detectedCharset) {
            EXPECT_EQ(guess.charsetName.toLower(), QString::fromLatin1(c.detectedCharset));
            EXPECT_EQ(guess.mimeName.toLower(), QString::fromLatin1(c.mimeName ? c.mimeName : c.detectedCharset));
        }
        EXPECT_GE(guess.confidence, 0.0);
        EXPECT_LE(guess.confidence, 1.0);

        const QString file = QString(c.name).replace(u' ', u'_') + QStringLiteral(".srt");
        const QVariantMap result = importOne(write(file, c.bytes), c.encodingGiven);
        EXPECT_FALSE(result.contains(keys::kError));
        EXPECT_EQ(result.value(keys::kEncodingUsed).toLongLong(), c.encodingUsed);
        // The cues hold the text lines (line ends as line feeds), without numbers and times.
        EXPECT_EQ(textOf(result), joinedCueText(c.text));
    }
}

TEST_F(SubtitleImport, ByteOrderMarkIsNotPartOfTheFirstLine)
{
    const QByteArray srt = "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nCaf\xC3\xA9\n";
    for (const std::optional<qint64>& encoding : {std::optional<qint64>(-1), std::optional<qint64>(4)}) {
        const QVariantMap r = importOne(write("bom.srt", srt), encoding);
        EXPECT_EQ(r.value(keys::kEncodingUsed).toLongLong(), 4);
        EXPECT_EQ(textOf(r), QStringLiteral("Café\n"));
    }
}

TEST_F(SubtitleImport, CentralEuropeanGuessFallsBackToWesternOnNegativeScore)
{
    // uchardet calls this English line windows-1250; its byte scores say Western European.
    const QByteArray bytes = legacy(QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nMeet me at the café…\n"), "WINDOWS-1252");
    ASSERT_EQ(EncodingDetector::uchardetCharset(bytes).toLower(), QStringLiteral("windows-1250"));
    EXPECT_LE(EncodingDetector::windows1250Score(bytes), 0);
    const QVariantMap result = importOne(write("cafe.srt", bytes));
    EXPECT_EQ(result.value(keys::kEncodingUsed).toLongLong(), -1);
    EXPECT_EQ(textOf(result), QStringLiteral("Meet me at the café…\n"));

    EXPECT_EQ(EncodingDetector::windows1250Score({}), 0);
    EXPECT_EQ(EncodingDetector::windows1250Score("\xE3\x71"), 8866 - 5000);
}

TEST_F(SubtitleImport, GivenEncoding)
{
    const QByteArray cyrillic = legacy(srtOf({QStringLiteral("Где ты был всю ночь?")}), "WINDOWS-1251");
    const QString path = write("given.srt", cyrillic);

    const QVariantMap ok = importOne(path, 11);
    EXPECT_EQ(ok.value(keys::kEncodingUsed).toLongLong(), 11);
    EXPECT_EQ(textOf(ok), QStringLiteral("Где ты был всю ночь?\n"));

    // Strict decoding: windows-1251 bytes are not UTF-8, so the file fails with the encoding asked for.
    const QVariantMap failed = importOne(path, 4);
    EXPECT_EQ(failed.value(keys::kEncodingUsed).toLongLong(), 4);
    EXPECT_EQ(failed.value(keys::kFilePath).toString(), path);
    EXPECT_EQ(errorOf(failed).domain, kTavloraErrorDomain);
    EXPECT_FALSE(failed.contains(keys::kSubtitlesArray));
    EXPECT_FALSE(failed.contains(keys::kLanguageTwoCharCode));

    // The settings apply when no encoding is given and the file name names no language.
    UserDefaults::standardUserDefaults().setInteger(11, QStringLiteral("defaultEncoding"));
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("ru"), QStringLiteral("defaultLanguage"));
    auto op = SubtitleImportOperation::create(nullptr, {path}, std::nullopt);
    op->main();
    const QVariantMap bySettings = op->importedResults().value(0).toMap();
    EXPECT_EQ(bySettings.value(keys::kEncodingUsed).toLongLong(), 11);
    EXPECT_EQ(bySettings.value(keys::kLanguageTwoCharCode).toString(), QStringLiteral("ru"));
    EXPECT_EQ(textOf(bySettings), QStringLiteral("Где ты был всю ночь?\n"));
}

TEST_F(SubtitleImport, FilesThatGiveErrorsOrNothing)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int errorCode; // 0: no result at all
    } cases[] = {
        {"unknown.srt", "Hello there\n00:00:01,000 --> 00:00:02,000\nHi\n", kUnrecognizedFormatError},
        {"quicktime.txt", "{QTtext}{font:Geneva}\n[00:00:01.00]\nHi\n", kUnrecognizedFormatError},
        {"empty.srt", "", kUnrecognizedFormatError},
        {"binary.srt", QByteArray("\x00\x01\xFF\xFE\x80\x81\x00\x9F", 8), kUnrecognizedFormatError},
        {"allbroken.srt", "1\nnot a time\n2\nnor this\n", kUnrecognizedFormatError},
        {"nodialogue.ass", "[Script Info]\nTitle: x\n[Events]\nComment: 0,0:00:01.00,0:00:02.00,,,0,0,0,,note\n", 0},
        {"onlyheader.stl", "// English\n$FontName = Arial\n", 0},
        {"notext.srt", "1\n00:00:01,000 --> 00:00:02,000\n\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const QVariantList results = import({path});
        if (c.errorCode == 0) {
            EXPECT_TRUE(results.isEmpty());
            continue;
        }
        ASSERT_EQ(results.size(), 1);
        const QVariantMap r = results[0].toMap();
        EXPECT_EQ(errorOf(r).code, c.errorCode);
        EXPECT_EQ(errorOf(r).message, QStringLiteral("Can't recognize the contents of %1 as one of the supported "
                                                     "file formats.").arg(QString::fromLatin1(c.name)));
        EXPECT_EQ(r.value(keys::kFilePath).toString(), path);
        EXPECT_TRUE(r.contains(keys::kEncodingUsed));
    }

    const QVariantMap missing = importOne(dir.filePath("missing.srt"));
    EXPECT_EQ(errorOf(missing).code, kFileReadError);
    EXPECT_EQ(missing.value(keys::kEncodingUsed).toLongLong(), -1);
    const QVariantMap folder = importOne(dir.path(), 4);
    EXPECT_EQ(errorOf(folder).code, kFileReadError);
    // A named pipe with no writer would block a plain open for ever.
    const QString fifo = dir.filePath("pipe.srt");
    ASSERT_TRUE(test::runTool("mkfifo", {fifo}).ok());
    EXPECT_EQ(errorOf(importOne(fifo)).code, kFileReadError);
}

TEST_F(SubtitleImport, FilesFromOtherTools)
{
    // SRT with leading blank lines or without cue numbers is recognised, whatever the extension.
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"leading-blank.srt", "\n \n1\n00:00:01,000 --> 00:00:02,000\nHi\n"},
        {"no-numbers.txt", "00:00:01,000 --> 00:00:02,000\nHi\n"},
        {"both.srt", "\r\n\t\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap r = importOne(write(QString::fromLatin1(c.name), c.bytes), 4);
        EXPECT_FALSE(r.contains(keys::kError)) << errorOf(r).message.toStdString();
        const auto cues = cuesOf(r);
        ASSERT_EQ(cues.size(), 1);
        EXPECT_EQ(std::pair(cues[0].begin_time, cues[0].end_time), std::pair(1000u, 2000u));
        EXPECT_EQ(cues[0].line(), QStringLiteral("Hi\n"));
    }
}

TEST_F(SubtitleImport, FileLargerThanTheLimitIsRefusedAsTooLarge)
{
    const QString path = dir.filePath("huge.srt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
        ASSERT_TRUE(f.resize(SubtitleImportOperation::kMaximumFileSize + 1)); // sparse: nothing is written
    }
    const Error error = errorOf(importOne(path, 4));
    EXPECT_EQ(error.code, kFileReadError);
    EXPECT_TRUE(error.message.contains(QLatin1String("too large"))) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(QLatin1String("64 MB"))) << error.message.toStdString();
    EXPECT_TRUE(error.message.contains(QLatin1String("huge.srt"))) << error.message.toStdString();
}

TEST_F(SubtitleImport, CuesAreSortedAndOverlapsCut)
{
    const QVariantMap r = importOne(write("overlap.srt", "2\n00:00:03,000 --> 00:00:06,000\nB\n\n"
                                                         "1\n00:00:01,000 --> 00:00:05,000\nA\n\n"
                                                         "3\n00:00:06,000 --> 00:00:07,000\nC\n\n"),
                                    4);
    const auto cues = cuesOf(r);
    ASSERT_EQ(cues.size(), 3);
    EXPECT_EQ(std::pair(cues[0].begin_time, cues[0].end_time), std::pair(1000u, 3000u));
    EXPECT_EQ(std::pair(cues[1].begin_time, cues[1].end_time), std::pair(3000u, 6000u));
    EXPECT_EQ(std::pair(cues[2].begin_time, cues[2].end_time), std::pair(6000u, 7000u));
    EXPECT_EQ(cues[0].line(), QStringLiteral("A\n"));
}

TEST_F(SubtitleImport, LanguageFromFileName)
{
    const auto languages = SubtitleImportOperation::tableLanguages();
    struct Case {
        const char* path;
        const char* language; // nullptr: none named
    } cases[] = {
        {"/m/movie.eng.srt", "en"}, {"/m/movie_en.srt", "en"},  {"/m/movie_eng.srt", "en"},
        {"/m/movie.en.srt", "en"},  {"/m/Movie.EN.SRT", "en"},  {"/m/movie.deu.srt", "de"},
        {"/m/movie.ger.srt", "de"}, {"/m/movie_fre.srt", "fr"}, {"/m/movie.cs.sub", "cs"},
        {"/m/movie.srt", nullptr},  {"/m/movie-en.srt", nullptr}, {"/m/movieen.srt", nullptr},
        {"/m/movie.en.x.srt", nullptr},
        // Hearing-impaired and forced markers are not languages ("hi" would be Hindi): the code before them counts.
        {"/m/Film.HI.srt", nullptr},        {"/m/Film_sdh.srt", nullptr},  {"/m/Film.hi.srt", nullptr},
        {"/m/Film.en.sdh.srt", "en"},       {"/m/Film.EN.HI.srt", "en"},   {"/m/Film_eng_SDH.srt", "en"},
        {"/m/Film.de.forced.srt", "de"},    {"/m/Film.fr.sdh.forced.srt", "fr"},
        {"/m/Film.hin.srt", "hi"}, // Hindi by its three-letter code
    };
    for (const Case& c : cases) {
        const auto found = SubtitleImportOperation::languageFromFileName(QString::fromLatin1(c.path), languages);
        if (c.language) {
            EXPECT_EQ(found.value_or(QString()), QString::fromLatin1(c.language)) << c.path;
        } else {
            EXPECT_FALSE(found.has_value()) << c.path;
        }
    }

    // Through the import: the file name wins over the setting, the setting fills in, and without either
    // the result has no language.
    const QByteArray srt = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";
    EXPECT_EQ(importOne(write("film_sv.srt", srt), 4, QStringLiteral("de")).value(keys::kLanguageTwoCharCode).toString(),
              QStringLiteral("sv"));
    EXPECT_EQ(importOne(write("film.srt", srt), 4, QStringLiteral("de")).value(keys::kLanguageTwoCharCode).toString(),
              QStringLiteral("de"));
    const QVariantMap none = importOne(write("film2.srt", srt), 4, QString());
    EXPECT_FALSE(none.contains(keys::kLanguageTwoCharCode));
    EXPECT_TRUE(none.contains(keys::kSubtitlesArray));
}

TEST_F(SubtitleImport, ResultsArriveOnTheMainThreadTogether)
{
    const QString good = write("good.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const QString bad = write("bad.srt", "garbage\n");
    const QString nothing = write("nothing.ass", "[Script Info]\n");
    RecordingDelegate delegate;
    auto op = SubtitleImportOperation::create(&delegate, {bad, nothing, good}, 4);
    op->setDefaultLanguage(QString());
    op->addTo();
    op.reset(); // the queue keeps it alive
    ASSERT_TRUE(test::waitUntil([&] { return delegate.calls > 0; }));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_TRUE(delegate.onMainThread);
    ASSERT_EQ(delegate.received.size(), 2);
    EXPECT_EQ(delegate.received[0].toMap().value(keys::kFilePath).toString(), bad);
    EXPECT_EQ(delegate.received[1].toMap().value(keys::kFilePath).toString(), good);
}

TEST_F(SubtitleImport, NoDeliveryToAGoneReceiver)
{
    const QString good = write("good.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    RecordingDelegate delegate;
    auto guard = std::make_unique<QObject>();
    auto op = SubtitleImportOperation::create(&delegate, {good}, 4, guard.get());
    op->setDefaultLanguage(QString());
    op->main(); // queues the delivery on the main thread
    guard.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.calls, 0);

    // Nothing to deliver: the delegate is not called at all.
    RecordingDelegate idle;
    auto empty = SubtitleImportOperation::create(&idle, {write("e.ass", "[Script Info]\n")}, 4);
    empty->main();
    QCoreApplication::processEvents();
    EXPECT_EQ(idle.calls, 0);
}

TEST_F(SubtitleImport, SrtAndStlExportFormsReadBackToTheSameCues)
{
    // Files in the form the subtitle export writes, made with the toolkit's time and STL text helpers:
    // SRT numbers, "begin --> end" and the cue text (which ends in its own line feed); Spruce STL after
    // its header, "begin , end , text" with frames at 25 per second. Times on frame boundaries lose nothing.
    struct Cue {
        quint32 begin, end;
        const char* text;
    } cues[] = {{1480, 3240, "Hi\n"}, {4000, 5960, "One\ntwo, three\n"}, {3599960, 3600000, "Last, at one hour\n"}};

    QString srt;
    QString stl = QStringLiteral("// English\n$FontName = Arial\n$FontSize = 36\n$HorzAlign = Center\n\n");
    int n = 0;
    for (const Cue& c : cues) {
        const QString text = QString::fromUtf8(c.text);
        srt += QStringLiteral("%1\n%2 --> %3\n%4\n")
                   .arg(++n)
                   .arg(srtTimeString(c.begin / 1000.0), srtTimeString(c.end / 1000.0), text);
        stl += QStringLiteral("%1 , %2 , %3\n")
                   .arg(smtpeTimeStringWithFrameRate(c.begin / 1000.0, 25.0),
                        smtpeTimeStringWithFrameRate(c.end / 1000.0, 25.0), stringForSTLExport(text));
    }
    for (const QString& path : {write("round.srt", srt.toUtf8()), write("round.stl", stl.toUtf8())}) {
        SCOPED_TRACE(path.toStdString());
        const auto items = cuesOf(importOne(path, 4));
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items[i].begin_time, cues[i].begin);
            EXPECT_EQ(items[i].end_time, cues[i].end);
            EXPECT_EQ(items[i].line(), QString::fromUtf8(cues[i].text));
        }
    }
}

TEST_F(SubtitleImport, TruncatedFilesNeverCrashOrHang)
{
    // Every format, cut at every length; each cut file gives an error, nothing, or sound cues, and the
    // intact file of the same import still arrives.
    struct Fixture {
        const char* extension;
        QByteArray utf8;
        const char* legacyEncoding; // the same text in a legacy encoding, cut as well
    } fixtures[] = {
        {"srt", "1\r\n00:00:01,000 --> 00:00:02,500\r\nŽluťoučký kůň\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n",
         "WINDOWS-1250"},
        {"sub", "[INFORMATION]\n[TITLE]x\n[END INFORMATION]\n00:00:01.00,00:00:02.00\nA[br]b\n\n00:00:03.00,00:00:04.00\nC\n",
         "UTF-16LE"},
        {"ass", "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Привет, мир\\Nдва\n"
                "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,B\n",
         "KOI8-R"},
        {"sub", "{1}{1}23.976\n{24}{48}昨日の夜|二\n{72}{96}B\n", "SHIFT_JIS"},
        {"stl", "// x\n$FontName = Arial\n\n00:00:01:00 , 00:00:02:00 , ^IA^I | b, c\n00:00:03:00 , 00:00:04:00 , B\n",
         "UTF-16"},
    };
    const QByteArray intact = "1\n00:00:09,000 --> 00:00:10,000\nStill here\n";
    int files = 0;
    for (const Fixture& f : fixtures) {
        const QString extension = QString::fromLatin1(f.extension);
        for (const QByteArray& bytes : {f.utf8, legacy(QString::fromUtf8(f.utf8), f.legacyEncoding)}) {
            QStringList paths{write("intact.srt", intact)};
            for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
                paths << write(QStringLiteral("cut%1.%2").arg(files++).arg(extension), bytes.left(cut));
            for (const std::optional<qint64>& encoding :
                 {std::optional<qint64>(SubtitleImportOperation::kGuessEncoding), std::optional<qint64>(4)}) {
                const QVariantList results = import(paths, encoding);
                ASSERT_FALSE(results.isEmpty());
                EXPECT_EQ(results[0].toMap().value(keys::kFilePath).toString(), paths[0]);
                EXPECT_EQ(textOf(results[0].toMap()), QStringLiteral("Still here\n"));
                for (const QVariant& v : results) {
                    const QVariantMap r = v.toMap();
                        if (r.contains(keys::kError))
                        continue;
                    const auto items = cuesOf(r);
                    ASSERT_FALSE(items.isEmpty());
                    for (qsizetype i = 0; i < items.size(); ++i) {
                        EXPECT_LE(items[i].begin_time, items[i].end_time);
                        EXPECT_TRUE(items[i].line().endsWith(u'\n'));
                        if (i + 1 < items.size()) {
                            EXPECT_LE(items[i].end_time, items[i + 1].begin_time);
                        }
                    }
                }
            }
        }
    }
}
