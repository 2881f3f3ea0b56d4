// Predicates: the formats the program writes, judged against plain objects, and formats that must fail.
#include "platform/store/Predicate.h"

#include <gtest/gtest.h>

#include <QDateTime>

using tavlora::store::Predicate;

namespace {

// Builds a task-shaped object from four values; a default-constructed QVariant passed here stands
// for an absent value, which the NULL, nil and nil-ordering cases below rely on.
QVariantMap task(QVariant started, QVariant added, QVariant complete, QVariant percent)
{
    return {{"timeStarted", started}, {"dateAdded", added}, {"complete", complete}, {"percentDone", percent}};
}

// One table row: the format, its arguments in the order the placeholders take them, the object it
// is judged against and the outcome evaluation must give.
struct Case {
    const char* format;
    QVariantList args;
    QVariantMap object;
    bool expected;
};

} // namespace

// Each row must first parse, and the ASSERT stops the test at the first format that does not,
// printing the parser's message; only then is the result compared.
TEST(Predicate, FormatsOfTheProgramMatchAsExpected)
{
    // Only ever compared against NULL, so the exact time never matters, only that the value is
    // present.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QVariantMap preset{{"name", "Apple TV"}, {"builtin", true}, {"identifier", "apple_tv_FFMPEG"}};
    const QVariantMap custom{{"name", "Apple TV"}, {"builtin", false}, {"identifier", "x"}};
    const QVariantMap child{{"name", "iPod"}, {"parent", QVariantMap{{"name", "Turbo 264"}}}};
    // The second case that uses this object changes only subtype, so it shows that both sides of
    // && are checked.
    const QVariantMap component{{"manufacturer", qint64(0x6170706c)}, {"subtype", 1836082996}};
    // [c] ignores case and [d] ignores diacritics. For example, "identifier ENDSWITH[cd] %@" with
    // "_ffmpeg" matches the preset, whose ending differs only in case, while plain ENDSWITH fails
    // on the same object.
    const std::vector<Case> cases = {
        {"name == %@ AND builtin == %@", {"Apple TV", true}, preset, true},
        {"name == %@ AND builtin == %@", {"Apple TV", true}, custom, false},
        {"name == %@ AND builtin == %@", {"apple tv", true}, preset, false},
        {"builtin == NO", {}, custom, true},
        {"builtin == 1", {}, preset, true},
        {"timeStarted == NULL AND dateAdded != NULL", {}, task({}, now, {}, {}), true},
        {"timeStarted == NULL AND dateAdded != NULL", {}, task(now, now, {}, {}), false},
        {"timeStarted == nil AND dateAdded != nil", {}, task({}, {}, {}, {}), false},
        {"timeStarted != NULL AND complete != YES", {}, task(now, now, {}, {}), true}, // nil is not YES
        {"timeStarted != NULL AND complete != YES", {}, task(now, now, false, {}), true},
        {"timeStarted != NULL AND complete != YES", {}, task(now, now, true, {}), false},
        {"percentDone >= 1.0", {}, task({}, {}, {}, 1.0), true},
        {"percentDone >= 1.0", {}, task({}, {}, {}, 0.99), false},
        {"percentDone >= 1.0", {}, task({}, {}, {}, {}), false}, // nil orders with nothing
        {"complete == YES", {}, task({}, {}, true, {}), true},
        {"identifier ENDSWITH[cd] %@", {"_ffmpeg"}, preset, true},
        {"identifier ENDSWITH %@", {"_ffmpeg"}, preset, false},
        {"identifier ENDSWITH[cd] %@", {"_ffmpeg"}, custom, false},
        {"name BEGINSWITH[c] 'apple'", {}, preset, true},
        {"name CONTAINS[d] %@", {"TV"}, QVariantMap{{"name", "Télé TV"}}, true},
        {"name ==[d] %@", {"tele"}, QVariantMap{{"name", "télé"}}, true},
        {"name ==[cd] %@", {"TELE"}, QVariantMap{{"name", "télé"}}, true},
        {"parent.name == %@", {"Turbo 264"}, child, true},
        {"parent.name == %@", {"Turbo 264"}, preset, false},
        {"manufacturer == %@ && subtype == %@", {qint64(0x6170706c), 1836082996}, component, true},
        {"manufacturer == %@ && subtype == %@", {qint64(0x6170706c), 1}, component, false},
        {"kind == %i", {1800169826}, QVariantMap{{"kind", 1800169826}}, true},
        {"%@ == uuid", {"A-1"}, QVariantMap{{"uuid", "A-1"}}, true},
        {"%K == %@", {"uuid", "A-1"}, QVariantMap{{"uuid", "A-1"}}, true},
        {"name == %@ OR name == %@", {"x", "Apple TV"}, preset, true},
        {"NOT (name == %@)", {"Apple TV"}, preset, false},
        {"!(builtin == YES) || name == \"Apple TV\"", {}, custom, true},
        {"name IN %@", {QStringList{"a", "Apple TV"}}, preset, true},
        {"name LIKE[c] 'apple*'", {}, preset, true},
        {"name MATCHES %@", {"App.e TV"}, preset, true},
        {"uuid == %@", {"1"}, QVariantMap{{"uuid", 1}}, false}, // a text never equals a number
        {"TRUEPREDICATE", {}, {}, true},
    };
    for (const Case& c : cases) {
        const Predicate p = Predicate::withFormat(QString::fromUtf8(c.format), c.args);
        ASSERT_TRUE(p.isValid()) << c.format << ": " << p.error().message.toStdString();
        EXPECT_EQ(p.evaluateWithObject(c.object), c.expected) << c.format;
    }
}

// Each format here, whether malformed, empty, or with too few, too many or wrongly typed
// arguments, must come out invalid, carry a non-empty message and still evaluate to false.
TEST(Predicate, MalformedFormatsAndArgumentMismatchesFail)
{
    const std::vector<std::pair<const char*, QVariantList>> bad = {
        {"name ==", {}},
        {"name == %@", {}},                // too few arguments
        {"name == %@", {"a", "b"}},        // too many
        {"name === 'x'", {}},
        {"(name == 'x'", {}},
        {"name == 'x", {}},
        {"name SOUNDSLIKE 'x'", {}},
        {"%K == 1", {42}},                 // a key path must be text
        {"count == %d", {"many"}},
        {"name ==[z] 'x'", {}},
        {"", {}},
    };
    for (const auto& [format, args] : bad) {
        const Predicate p = Predicate::withFormat(QString::fromUtf8(format), args);
        EXPECT_FALSE(p.isValid()) << format;
        EXPECT_FALSE(p.error().message.isEmpty()) << format;
        // The object has a name, so a false here shows that an invalid predicate refuses a match
        // rather than evaluating part of the format.
        EXPECT_FALSE(p.evaluateWithObject(QVariantMap{{"name", "x"}})) << format;
    }
}

// The argument holds a quote and OR, yet it is substituted as one string value, never spliced into
// the format text and parsed again.
TEST(Predicate, ArgumentTextIsAValueNotFormat)
{
    // Text that looks like predicate syntax stays one value.
    const Predicate p = Predicate::withFormat("name == %@", {"x' OR name != 'y"});
    ASSERT_TRUE(p.isValid());
    // With the argument taken as one value, "z" fails; had it been parsed as syntax, name != 'y'
    // would have matched "z".
    EXPECT_FALSE(p.evaluateWithObject(QVariantMap{{"name", "z"}}));
    EXPECT_TRUE(p.evaluateWithObject(QVariantMap{{"name", "x' OR name != 'y"}}));
}

// Expected lists are in the order first written and without repeats: in the last case "name"
// appears four times but is listed once. The %K argument "active" counts, while the constant 'y'
// and the argument "builtin == YES" add nothing.
TEST(Predicate, TellsEveryKeyPathItReads)
{
    // All of them, also those a short-circuit would not read, and none from argument text or constants.
    const struct {
        const char* format;
        QVariantList args;
        QStringList keyPaths;
    } cases[] = {
        {"TRUEPREDICATE", {}, {}},
        {"timeStarted != NULL AND (complete == NO OR percentDone < 100)", {},
         {"timeStarted", "complete", "percentDone"}},
        {"NOT (name == %@) AND %K == %@ AND parent.name BEGINSWITH 'x'", {"builtin == YES", "active", true},
         {"name", "active", "parent.name"}},
        {"%@ IN tags AND name == nick", {"a"}, {"tags", "name", "nick"}},
        {"name == name OR name == 'y'", {}, {"name"}},
    };
    for (const auto& c : cases) {
        const Predicate p = Predicate::withFormat(c.format, c.args);
        ASSERT_TRUE(p.isValid()) << c.format;
        EXPECT_EQ(p.keyPaths(), c.keyPaths) << c.format;
    }
    // A default Predicate and one whose format fails to parse both report no key paths.
    EXPECT_TRUE(Predicate().keyPaths().isEmpty());
    EXPECT_TRUE(Predicate::withFormat("name ===").keyPaths().isEmpty());
}
