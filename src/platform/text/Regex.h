#pragma once
// Regular expressions with ICU syntax over UTF-16 text. A Regex is immutable once built and may be
// used from several threads at once: every search works on its own clone of the compiled pattern.
//
// Positions and lengths are in UTF-16 code units, as QString counts them.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

struct URegularExpression;

namespace tavlora {

class RegexMatch {
public:
    bool hasMatch() const { return !m_starts.isEmpty(); }
    explicit operator bool() const { return hasMatch(); }

    // Group 0 is the whole match; groups that took no part give -1 / an empty string.
    int lastGroup() const { return int(m_starts.size()) - 1; }
    qsizetype start(int group = 0) const { return valid(group) ? m_starts[group] : -1; }
    qsizetype end(int group = 0) const { return valid(group) ? m_ends[group] : -1; }
    qsizetype length(int group = 0) const { return valid(group) && m_starts[group] >= 0 ? m_ends[group] - m_starts[group] : 0; }
    QString captured(int group = 0) const
    {
        return valid(group) && m_starts[group] >= 0 ? m_subject.mid(m_starts[group], length(group)) : QString();
    }

private:
    friend class Regex;
    bool valid(int group) const { return group >= 0 && group < m_starts.size(); }
    QString m_subject;
    QList<qsizetype> m_starts;
    QList<qsizetype> m_ends;
};

class Regex {
public:
    enum Option {
        NoOptions = 0,
        CaseInsensitive = 1,
        MultiLine = 2, // ^ and $ match at line ends too
        DotAll = 4,    // . matches line ends too
    };
    using Options = int;

    explicit Regex(const QString& pattern, Options options = NoOptions);
    ~Regex();
    Regex(const Regex& other);
    Regex& operator=(const Regex& other);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const { return m_compiled != nullptr; }
    QString error() const { return m_error; } // why the pattern did not compile; empty when valid
    QString pattern() const { return m_pattern; }
    Options options() const { return m_options; }
    int captureCount() const;

    // The leftmost match at or after from; an empty RegexMatch when there is none or the pattern is invalid.
    RegexMatch match(QStringView text, qsizetype from = 0) const;
    // Every match, left to right; an empty match is followed by a search one character later.
    QList<RegexMatch> matchAll(QStringView text) const;
    // Whether the pattern matches anywhere in the text.
    bool isMatchedBy(QStringView text) const { return match(text).hasMatch(); }
    // Whether the pattern matches the whole text.
    bool matchesEntirely(QStringView text) const;
    // The text of the first match (group 0 or the given capture), or a null string without one.
    QString stringByMatching(QStringView text, int group = 0) const;

    // Every match replaced; the replacement may refer to captures as $1 ... $9 and escape with a backslash.
    // An invalid pattern or replacement leaves the text unchanged.
    QString replaceAll(QStringView text, const QString& replacement) const;
    // The pieces between matches, in order, empty pieces included (a text without a match gives itself).
    // Empty matches do not split.
    QStringList split(QStringView text) const;
    // The text of every match (capture group 0, or the given group), in order.
    QStringList components(QStringView matchedBy, int group = 0) const;

    // Escapes every character that has a meaning in a pattern.
    static QString escape(QStringView literal);

private:
    struct Deleter {
        void operator()(URegularExpression* re) const;
    };
    using Handle = std::unique_ptr<URegularExpression, Deleter>;
    Handle clone() const;
    void compile();

    QString m_pattern;
    Options m_options = NoOptions;
    QString m_error;
    Handle m_compiled;
};

} // namespace tavlora
