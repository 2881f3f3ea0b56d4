/*
 * Wraps ICU's C regular-expression API. The constructor compiles the pattern once into m_compiled.
 * Every search clones that compiled pattern, copies the text into an owned QString, hands it to
 * the clone and reads match ranges back. match and matchAll turn ICU group ranges into RegexMatch
 * objects carrying their subject, and stringByMatching, split and components are built on them;
 * matchesEntirely and replaceAll call ICU directly. An invalid pattern leaves m_compiled null, so
 * searches find nothing and replaceAll returns the text unchanged.
 */
#include "platform/text/Regex.h"

#include <unicode/uregex.h>
#include <unicode/utypes.h>

namespace tavlora {

namespace {

const UChar* uchars(const QString& s)
{
    // QChar and UChar are both 16-bit UTF-16 units, so the QString buffer is passed without
    // conversion.
    return reinterpret_cast<const UChar*>(s.utf16());
}

// ICU counts in 32-bit lengths: longer texts are not searched.
bool fitsIcu(QStringView s)
{
    return s.size() < 0x7FFFFFF0;
}

} // namespace

void Regex::Deleter::operator()(URegularExpression* re) const
{
    uregex_close(re);
}

Regex::Regex(const QString& pattern, Options options) : m_pattern(pattern), m_options(options)
{
    compile();
}

Regex::~Regex() = default;

Regex::Regex(const Regex& other) : m_pattern(other.m_pattern), m_options(other.m_options), m_error(other.m_error)
{
    // Each copy gets its own compiled clone; an invalid source yields an invalid copy with the
    // same error.
    m_compiled = other.clone();
}

Regex& Regex::operator=(const Regex& other)
{
    if (this != &other) {
        m_pattern = other.m_pattern;
        m_options = other.m_options;
        m_error = other.m_error;
        m_compiled = other.clone();
    }
    return *this;
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

void Regex::compile()
{
    // Each option bit maps onto one ICU flag; other bits are ignored.
    uint32_t flags = 0;
    if (m_options & CaseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (m_options & MultiLine)
        flags |= UREGEX_MULTILINE;
    if (m_options & DotAll)
        flags |= UREGEX_DOTALL;
    UParseError parseError{};
    UErrorCode err = U_ZERO_ERROR;
    URegularExpression* re = uregex_open(uchars(m_pattern), int32_t(m_pattern.size()), flags, &parseError, &err);
    // On failure the handle stays null, so isValid() is false, and error() gives ICU's offset and
    // error name.
    if (U_FAILURE(err)) {
        if (re)
            uregex_close(re);
        m_error = QStringLiteral("Invalid regular expression at offset %1: %2")
                      .arg(parseError.offset)
                      .arg(QString::fromLatin1(u_errorName(err)));
        return;
    }
    m_compiled.reset(re);
}

Regex::Handle Regex::clone() const
{
    // A failed clone returns an empty handle, which every caller treats as no match.
    if (!m_compiled)
        return {};
    UErrorCode err = U_ZERO_ERROR;
    URegularExpression* re = uregex_clone(m_compiled.get(), &err);
    if (U_FAILURE(err)) {
        if (re)
            uregex_close(re);
        return {};
    }
    return Handle(re);
}

int Regex::captureCount() const
{
    if (!m_compiled)
        return 0;
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = uregex_groupCount(m_compiled.get(), &err);
    return U_SUCCESS(err) ? n : 0;
}

namespace {

// Reads the group ranges of the current match of re.
void readGroups(URegularExpression* re, int groups, QList<qsizetype>& starts, QList<qsizetype>& ends)
{
    // g runs up to groups inclusive because group 0 is the whole match.
    for (int g = 0; g <= groups; ++g) {
        UErrorCode err = U_ZERO_ERROR;
        // Both calls share err, so once start fails the end call does nothing and the group is
        // stored as -1, -1. A group that took no part also reports -1.
        const int32_t s = uregex_start(re, g, &err);
        const int32_t e = uregex_end(re, g, &err);
        starts.append(U_SUCCESS(err) ? s : -1);
        ends.append(U_SUCCESS(err) ? e : -1);
    }
}

} // namespace

RegexMatch Regex::match(QStringView text, qsizetype from) const
{
    RegexMatch result;
    Handle re = clone();
    // from may equal text.size(), which still allows an empty match at the end.
    if (!re || from < 0 || from > text.size() || !fitsIcu(text))
        return result;
    // The subject is copied into the result before ICU gets it: ICU reads this buffer during the
    // search, and captured() reads it afterwards.
    result.m_subject = text.toString();
    UErrorCode err = U_ZERO_ERROR;
    uregex_setText(re.get(), uchars(result.m_subject), int32_t(result.m_subject.size()), &err);
    // Without a match m_starts stays empty, so hasMatch() is false.
    if (U_FAILURE(err) || !uregex_find(re.get(), int32_t(from), &err) || U_FAILURE(err)) {
        result.m_subject.clear();
        return result;
    }
    readGroups(re.get(), captureCount(), result.m_starts, result.m_ends);
    return result;
}

QList<RegexMatch> Regex::matchAll(QStringView text) const
{
    QList<RegexMatch> all;
    Handle re = fitsIcu(text) ? clone() : Handle();
    if (!re)
        return all;
    const QString subject = text.toString();
    const int groups = captureCount();
    UErrorCode err = U_ZERO_ERROR;
    uregex_setText(re.get(), uchars(subject), int32_t(subject.size()), &err);
    if (U_FAILURE(err))
        return all;
    // uregex_findNext moves past an empty match by itself, so the loop always ends.
    while (uregex_findNext(re.get(), &err) && U_SUCCESS(err)) {
        RegexMatch m;
        // Every match holds the same subject, shared through Qt's implicit sharing rather than
        // copied.
        m.m_subject = subject;
        readGroups(re.get(), groups, m.m_starts, m.m_ends);
        all.append(std::move(m));
    }
    return all;
}

bool Regex::matchesEntirely(QStringView text) const
{
    Handle re = fitsIcu(text) ? clone() : Handle();
    if (!re)
        return false;
    const QString subject = text.toString();
    UErrorCode err = U_ZERO_ERROR;
    uregex_setText(re.get(), uchars(subject), int32_t(subject.size()), &err);
    // uregex_matches from index 0 succeeds only when the whole text matches, unlike a find.
    const bool matched = uregex_matches(re.get(), 0, &err);
    return U_SUCCESS(err) && matched;
}

QString Regex::stringByMatching(QStringView text, int group) const
{
    const RegexMatch m = match(text);
    if (!m.hasMatch() || group > m.lastGroup())
        return QString();
    QString s = m.captured(group);
    // A capture that took part but matched nothing comes back as an empty non-null string, which
    // keeps it apart from a group that took no part (null).
    if (s.isNull() && m.start(group) >= 0)
        s = QStringLiteral("");
    return s;
}

QString Regex::replaceAll(QStringView text, const QString& replacement) const
{
    Handle re = fitsIcu(text) && fitsIcu(replacement) ? clone() : Handle();
    const QString subject = text.toString();
    if (!re)
        return subject;
    UErrorCode err = U_ZERO_ERROR;
    uregex_setText(re.get(), uchars(subject), int32_t(subject.size()), &err);
    if (U_FAILURE(err))
        return subject;
    // The first call has no buffer and only measures: it fails with U_BUFFER_OVERFLOW_ERROR and
    // returns the length needed.
    const int32_t needed = uregex_replaceAll(re.get(), uchars(replacement), int32_t(replacement.size()),
                                             nullptr, 0, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err))
        return subject;
    // One extra unit leaves room for the terminating zero ICU may write; the resize below drops
    // it.
    QString out(needed + 1, Qt::Uninitialized);
    err = U_ZERO_ERROR;
    // The measuring pass moved the matcher along, so it is reset to 0 before the real replacement.
    uregex_reset(re.get(), 0, &err);
    const int32_t written = uregex_replaceAll(re.get(), uchars(replacement), int32_t(replacement.size()),
                                              reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    if (U_FAILURE(err))
        return subject;
    out.resize(written);
    return out;
}

QStringList Regex::split(QStringView text) const
{
    QStringList pieces;
    qsizetype pieceStart = 0;
    for (const RegexMatch& m : matchAll(text)) {
        // Empty matches never split. With a comma as the pattern, a,b, gives a, b and an empty
        // last piece.
        if (m.length() == 0)
            continue;
        pieces.append(text.mid(pieceStart, m.start() - pieceStart).toString());
        pieceStart = m.end();
    }
    pieces.append(text.mid(pieceStart).toString());
    return pieces;
}

QStringList Regex::components(QStringView matchedBy, int group) const
{
    QStringList out;
    for (const RegexMatch& m : matchAll(matchedBy)) {
        // A group number beyond the pattern's groups is skipped; a group that took no part adds a
        // null string.
        if (group <= m.lastGroup())
            out.append(m.captured(group));
    }
    return out;
}

QString Regex::escape(QStringView literal)
{
    // Each of these characters gets a backslash, so a.b becomes a\.b.
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}-/&~#:=!<>,");
    QString out;
    out.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        if (special.contains(c))
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

} // namespace tavlora
