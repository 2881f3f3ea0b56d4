/*
 * Parses a predicate format string and its positional arguments into an immutable tree of nodes,
 * then evaluates that tree against values looked up by key path. The parser reads one token ahead:
 * next() fills m_tok, and the recursive descent goes OR, then AND, then NOT, then a primary (a
 * group, a constant or a comparison). Evaluation walks And, Or, Not, Constant and Compare nodes.
 * Key-path operands are resolved through a getter the caller supplies: either a ManagedObject's
 * valueForKeyPath or a walk through nested QVariantMaps. A parse error is stored on the Predicate,
 * and every later evaluation then answers false.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/SortDescriptor.h"

#include <QRegularExpression>
#include <QStringList>

namespace tavlora::store {

namespace {

// The comparison operators a Compare node can hold; parseOperator maps both symbol tokens and
// keyword tokens onto these.
enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, BeginsWith, EndsWith, Contains, Like,
                Matches, In };

// One side of a comparison. When isKeyPath is set, keyPath is resolved at each evaluation;
// otherwise value is a literal fixed at parse time.
struct Operand {
    bool isKeyPath = false;
    QString keyPath;
    QVariant value;
};

} // namespace

// The kind decides which fields are read: And and Or use two children, Not uses one, Constant uses
// constant, and Compare uses op, the two option flags and both operands. A default node is a true
// Constant.
struct Predicate::Node {
    enum Kind { And, Or, Not, Compare, Constant } kind = Constant;
    std::vector<std::shared_ptr<const Node>> children;
    Op op = Op::Equal;
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
    Operand lhs, rhs;
    bool constant = true;
};

namespace {

using NodePtr = std::shared_ptr<const Predicate::Node>;

// An Ident token carries keywords as well as key paths. For Arg, the text holds only the
// conversion character; for Options, it holds the text between the brackets.
struct Token {
    enum Type { End, Ident, Number, String, Arg, Operator, LParen, RParen, Options } type = End;
    QString text;
    QVariant value; // numbers and strings
};

class Parser {
public:
    // m_pos and m_argIndex only move forward, so each Parser serves a single parse() call.
    Parser(const QString& format, const QVariantList& args) : m_s(format), m_args(args) {}

    NodePtr parse(Error* err)
    {
        // Primes the lookahead. An empty format leaves an End token, so parseOr fails with
        // "missing operand".
        if (!next(err))
            return nullptr;
        NodePtr n = parseOr(err);
        if (!n)
            return nullptr;
        // Rejects trailing input: for "a == 1 b", parseOr stops at the Ident "b" and this reports
        // unexpected "b".
        if (m_tok.type != Token::End) {
            fail(err, QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
            return nullptr;
        }
        // Every argument must be consumed. For example, "a == %@" given two arguments fails with
        // "2 arguments given, 1 used".
        if (m_argIndex != m_args.size()) {
            fail(err, QStringLiteral("%1 arguments given, %2 used").arg(m_args.size()).arg(m_argIndex));
            return nullptr;
        }
        return n;
    }

private:
    // Returns false so that token-level callers can write return fail(...); callers that build
    // nodes return nullptr after calling it.
    bool fail(Error* err, const QString& why)
    {
        setError(err, Error(kTavloraErrorDomain, 1, QStringLiteral("Unable to parse the format string \"%1\": %2")
                                                           .arg(m_s, why)));
        return false;
    }

    // Keywords match without regard to case, and only Ident tokens qualify, so a quoted 'AND'
    // stays a string.
    static bool isKeyword(const Token& t, const char* word)
    {
        return t.type == Token::Ident && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Reads one token starting at m_pos. At the end of the text it leaves an End token and
    // succeeds.
    bool next(Error* err)
    {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace())
            ++m_pos;
        m_tok = Token();
        if (m_pos >= m_s.size())
            return true;
        const QChar c = m_s[m_pos];
        const int start = m_pos;
        // Dots and '@' stay inside an identifier, so "owner.name" and "items.@count" each become
        // one Ident token.
        if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@')) {
            while (m_pos < m_s.size()
                   && (m_s[m_pos].isLetterOrNumber() || m_s[m_pos] == QLatin1Char('_') || m_s[m_pos] == QLatin1Char('.')
                       || m_s[m_pos] == QLatin1Char('@')))
                ++m_pos;
            m_tok.type = Token::Ident;
            m_tok.text = m_s.mid(start, m_pos - start);
            return true;
        }
        // A '-' starts a number only when a digit follows it. Any other '-' matches nothing in the
        // operator table and fails as an unexpected character.
        if (c.isDigit() || (c == QLatin1Char('-') && m_pos + 1 < m_s.size() && m_s[m_pos + 1].isDigit())) {
            ++m_pos;
            bool dot = false;
            // Only the first dot is accepted: "1.2.3" yields the Number 1.2, and the next token
            // then fails at the '.'.
            while (m_pos < m_s.size() && (m_s[m_pos].isDigit() || (!dot && m_s[m_pos] == QLatin1Char('.')))) {
                dot = dot || m_s[m_pos] == QLatin1Char('.');
                ++m_pos;
            }
            m_tok.type = Token::Number;
            m_tok.text = m_s.mid(start, m_pos - start);
            // A number with a dot becomes a double and one without becomes a qint64, so "4.5"
            // gives 4.5 and "42" gives 42.
            if (dot)
                m_tok.value = m_tok.text.toDouble();
            else
                m_tok.value = m_tok.text.toLongLong();
            return true;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            QString out;
            ++m_pos;
            // A backslash takes the next character literally, so 'it\'s' yields it's. Only the
            // quote type that opened the text closes it.
            while (m_pos < m_s.size() && m_s[m_pos] != c) {
                if (m_s[m_pos] == QLatin1Char('\\') && m_pos + 1 < m_s.size())
                    ++m_pos;
                out += m_s[m_pos++];
            }
            // The scan reached the end of the text without meeting the closing quote.
            if (m_pos >= m_s.size())
                return fail(err, QStringLiteral("unterminated quoted text"));
            ++m_pos;
            m_tok.type = Token::String;
            m_tok.text = out;
            m_tok.value = out;
            return true;
        }
        if (c == QLatin1Char('%')) {
            ++m_pos;
            // The length modifiers l and q are skipped, so "%lld" yields an Arg token with the
            // text "d".
            while (m_pos < m_s.size() && (m_s[m_pos] == QLatin1Char('l') || m_s[m_pos] == QLatin1Char('q')))
                ++m_pos;
            if (m_pos >= m_s.size())
                return fail(err, QStringLiteral("lone %"));
            m_tok.type = Token::Arg;
            m_tok.text = QString(m_s[m_pos++]);
            return true;
        }
        if (c == QLatin1Char('('))
            return ++m_pos, m_tok.type = Token::LParen, m_tok.text = QStringLiteral("("), true;
        if (c == QLatin1Char(')'))
            return ++m_pos, m_tok.type = Token::RParen, m_tok.text = QStringLiteral(")"), true;
        if (c == QLatin1Char('[')) {
            // Options end at the first ']' after the '[': "[cd]" gives the text "cd".
            const int close = m_s.indexOf(QLatin1Char(']'), m_pos);
            if (close < 0)
                return fail(err, QStringLiteral("unterminated options"));
            m_tok.type = Token::Options;
            m_tok.text = m_s.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            return true;
        }
        // Each two-character operator is listed before its one-character prefix, so "<=" is never
        // read as "<" followed by "=", and "!=" never as "!".
        static const char* ops[] = {"==", "!=", "<>", "<=", ">=", "=<", "=>", "&&", "||", "=", "<", ">", "!"};
        for (const char* op : ops) {
            const QLatin1String o(op);
            if (QStringView(m_s).mid(m_pos).startsWith(o)) {
                m_pos += int(o.size());
                m_tok.type = Token::Operator;
                m_tok.text = o;
                return true;
            }
        }
        return fail(err, QStringLiteral("unexpected character '%1'").arg(c));
    }

    // Builds a binary And or Or node from two subtrees.
    NodePtr combine(Predicate::Node::Kind kind, NodePtr a, NodePtr b)
    {
        auto n = std::make_shared<Predicate::Node>();
        n->kind = kind;
        n->children = {std::move(a), std::move(b)};
        return n;
    }

    // OR binds loosest and groups to the left: "a OR b OR c" becomes Or(Or(a, b), c).
    NodePtr parseOr(Error* err)
    {
        NodePtr left = parseAnd(err);
        while (left && (isKeyword(m_tok, "OR") || (m_tok.type == Token::Operator && m_tok.text == QLatin1String("||")))) {
            if (!next(err))
                return nullptr;
            NodePtr right = parseAnd(err);
            if (!right)
                return nullptr;
            left = combine(Predicate::Node::Or, left, right);
        }
        return left;
    }

    // AND binds tighter than OR: "a OR b AND c" becomes Or(a, And(b, c)).
    NodePtr parseAnd(Error* err)
    {
        NodePtr left = parseNot(err);
        while (left && (isKeyword(m_tok, "AND") || (m_tok.type == Token::Operator && m_tok.text == QLatin1String("&&")))) {
            if (!next(err))
                return nullptr;
            NodePtr right = parseNot(err);
            if (!right)
                return nullptr;
            left = combine(Predicate::Node::And, left, right);
        }
        return left;
    }

    // NOT recurses into itself, so "NOT NOT x" nests twice, and it binds tighter than AND.
    NodePtr parseNot(Error* err)
    {
        if (isKeyword(m_tok, "NOT") || (m_tok.type == Token::Operator && m_tok.text == QLatin1String("!"))) {
            if (!next(err))
                return nullptr;
            NodePtr inner = parseNot(err);
            if (!inner)
                return nullptr;
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Not;
            n->children = {inner};
            return n;
        }
        return parsePrimary(err);
    }

    NodePtr parsePrimary(Error* err)
    {
        // A parenthesised group starts again at the loosest level, parseOr, and must end with ')'.
        if (m_tok.type == Token::LParen) {
            if (!next(err))
                return nullptr;
            NodePtr inner = parseOr(err);
            if (!inner)
                return nullptr;
            if (m_tok.type != Token::RParen) {
                fail(err, QStringLiteral("missing )"));
                return nullptr;
            }
            if (!next(err))
                return nullptr;
            return inner;
        }
        // Checked before the comparison path, so a bare TRUEPREDICATE or FALSEPREDICATE becomes a
        // Constant node. In operand position, such as after "==", the same word would be read as a
        // key path.
        if (isKeyword(m_tok, "TRUEPREDICATE") || isKeyword(m_tok, "FALSEPREDICATE")) {
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Constant;
            n->constant = isKeyword(m_tok, "TRUEPREDICATE");
            if (!next(err))
                return nullptr;
            return n;
        }
        // Any other primary is a comparison: an operand, an operator with optional options, then
        // another operand. Either side may be a key path, as in "a == b".
        auto n = std::make_shared<Predicate::Node>();
        n->kind = Predicate::Node::Compare;
        if (!parseOperand(n->lhs, err))
            return nullptr;
        if (!parseOperator(*n, err))
            return nullptr;
        if (!parseOperand(n->rhs, err))
            return nullptr;
        return n;
    }

    bool parseOperator(Predicate::Node& n, Error* err)
    {
        // Matched without regard to case against Operator or Ident text, so "beginswith" works.
        // The tokens "&&", "||" and "!" are not in the table and fail as unknown operators.
        static const struct {
            const char* text;
            Op op;
        } table[] = {{"==", Op::Equal}, {"=", Op::Equal}, {"!=", Op::NotEqual}, {"<>", Op::NotEqual},
                     {"<", Op::Less}, {"<=", Op::LessEqual}, {"=<", Op::LessEqual}, {">", Op::Greater},
                     {">=", Op::GreaterEqual}, {"=>", Op::GreaterEqual}, {"BEGINSWITH", Op::BeginsWith},
                     {"ENDSWITH", Op::EndsWith}, {"CONTAINS", Op::Contains}, {"LIKE", Op::Like},
                     {"MATCHES", Op::Matches}, {"IN", Op::In}};
        bool found = false;
        if (m_tok.type == Token::Operator || m_tok.type == Token::Ident) {
            for (const auto& row : table) {
                if (m_tok.text.compare(QLatin1String(row.text), Qt::CaseInsensitive) == 0) {
                    n.op = row.op;
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return fail(err, m_tok.type == Token::End ? QStringLiteral("missing comparison")
                                                      : QStringLiteral("unknown operator \"%1\"").arg(m_tok.text));
        if (!next(err))
            return false;
        // The option letters are c (case-insensitive) and d (diacritic-insensitive); n is accepted
        // and ignored. Any other letter, as in "[x]", fails. An empty "[]" is accepted.
        if (m_tok.type == Token::Options) {
            for (QChar o : m_tok.text.toLower()) {
                if (o == QLatin1Char('c'))
                    n.caseInsensitive = true;
                else if (o == QLatin1Char('d'))
                    n.diacriticInsensitive = true;
                else if (o != QLatin1Char('n'))
                    return fail(err, QStringLiteral("unknown option \"%1\"").arg(m_tok.text));
            }
            if (!next(err))
                return false;
        }
        return true;
    }

    // Arguments are consumed in the order their specifiers appear in the format.
    bool takeArgument(QVariant* out, Error* err)
    {
        if (m_argIndex >= m_args.size())
            return fail(err, QStringLiteral("too few arguments"));
        *out = m_args[m_argIndex++];
        return true;
    }

    bool parseOperand(Operand& o, Error* err)
    {
        switch (m_tok.type) {
        case Token::Ident: {
            const QString t = m_tok.text;
            const QString u = t.toUpper();
            // These literal words match without regard to case. NULL and NIL give an invalid
            // QVariant, which is what the nil checks look for.
            if (u == QLatin1String("NULL") || u == QLatin1String("NIL"))
                o.value = QVariant();
            else if (u == QLatin1String("YES") || u == QLatin1String("TRUE"))
                o.value = true;
            else if (u == QLatin1String("NO") || u == QLatin1String("FALSE"))
                o.value = false;
            else if (u == QLatin1String("AND") || u == QLatin1String("OR") || u == QLatin1String("NOT"))
                return fail(err, QStringLiteral("missing operand before \"%1\"").arg(t));
            else {
                o.isKeyPath = true;
                o.keyPath = t;
            }
            break;
        }
        case Token::Number:
        case Token::String:
            o.value = m_tok.value;
            break;
        case Token::Arg: {
            QVariant v;
            if (!takeArgument(&v, err))
                return false;
            const QChar conversion = m_tok.text[0];
            // %K takes its argument as a key path name, which must be a non-empty QString.
            if (conversion == QLatin1Char('K')) {
                if (v.metaType().id() != QMetaType::QString || v.toString().isEmpty())
                    return fail(err, QStringLiteral("%K needs a key path text"));
                o.isKeyPath = true;
                o.keyPath = v.toString();
            } else if (conversion == QLatin1Char('@')) {
                // %@ keeps the argument unchanged, so objects, lists and dates pass through as
                // they are.
                o.value = v;
            } else if (conversion == QLatin1Char('d') || conversion == QLatin1Char('i') || conversion == QLatin1Char('u')) {
                // The argument must convert to an integer: the string "7" gives 7, and "x" fails.
                bool ok = false;
                o.value = v.toLongLong(&ok);
                if (!ok)
                    return fail(err, QStringLiteral("%%1 needs an integer").arg(conversion));
            } else if (conversion == QLatin1Char('f') || conversion == QLatin1Char('g')) {
                bool ok = false;
                o.value = v.toDouble(&ok);
                if (!ok)
                    return fail(err, QStringLiteral("%%1 needs a number").arg(conversion));
            } else {
                // Any other conversion letter, such as s, is rejected.
                return fail(err, QStringLiteral("unsupported specifier %%1").arg(conversion));
            }
            break;
        }
        default:
            return fail(err, m_tok.type == Token::End ? QStringLiteral("missing operand")
                                                      : QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
        }
        // Every operand uses up exactly one token, so the lookahead advances here.
        return next(err);
    }

    QString m_s;
    QVariantList m_args;
    qsizetype m_argIndex = 0;
    int m_pos = 0;
    Token m_tok;
};

// With di set, the text is decomposed (NFKD) and its combining marks are dropped, so "é" becomes
// "e". With ci set, the result is then case-folded. With both flags false, the text is returned
// unchanged.
QString fold(const QString& s, bool ci, bool di)
{
    QString r = s;
    if (di) {
        const QString d = r.normalized(QString::NormalizationForm_KD);
        r.clear();
        for (QChar ch : d)
            if (ch.category() != QChar::Mark_NonSpacing && ch.category() != QChar::Mark_SpacingCombining
                && ch.category() != QChar::Mark_Enclosing)
                r += ch;
    }
    if (ci)
        r = r.toCaseFolded();
    return r;
}

bool isObject(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<ManagedObject*>();
}

// An object list is expanded into a QVariantList of pointers. QString and QByteArray are excluded
// even though they can convert, so text is never split up. Anything else that cannot convert gives
// an empty list.
QVariantList asList(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<QList<ManagedObject*>>()) {
        QVariantList out;
        for (ManagedObject* o : v.value<QList<ManagedObject*>>())
            out << QVariant::fromValue(o);
        return out;
    }
    if (v.canConvert<QVariantList>() && v.metaType().id() != QMetaType::QString
        && v.metaType().id() != QMetaType::QByteArray)
        return v.toList();
    return {};
}

// Narrower than asList: only a QVariantList, a QStringList or an object list counts as a list for
// CONTAINS and IN.
bool isList(const QVariant& v)
{
    const int id = v.metaType().id();
    return id == QMetaType::QVariantList || id == QMetaType::QStringList
           || v.metaType() == QMetaType::fromType<QList<ManagedObject*>>();
}

// Turns LIKE wildcards into a regular expression, with '*' for any run of characters and '?' for
// exactly one; every other character is escaped. For example, "a*b?" becomes "a.*b.".
QString wildcardPattern(const QString& like)
{
    QString re;
    for (QChar ch : like) {
        if (ch == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else if (ch == QLatin1Char('?'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(ch));
    }
    return re;
}

bool evalCompare(const Predicate::Node& n, const Predicate::KeyPathGetter& get)
{
    // Key-path operands are fetched through the getter on every evaluation, so the same tree can
    // be reused against different objects.
    const QVariant l = n.lhs.isKeyPath ? get(n.lhs.keyPath) : n.lhs.value;
    const QVariant r = n.rhs.isKeyPath ? get(n.rhs.keyPath) : n.rhs.value;
    const bool ci = n.caseInsensitive, di = n.diacriticInsensitive;
    switch (n.op) {
    case Op::Equal:
        return predicateValuesEqual(l, r, ci, di);
    case Op::NotEqual:
        return !predicateValuesEqual(l, r, ci, di);
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual: {
        // Any ordering involving nil is false, so for a nil a both "a < 5" and "a >= 5" are false.
        if (isNil(l) || isNil(r))
            return false;
        // With c or d set and a non-number on the left, the folded texts are compared by UTF-16
        // code unit, not by locale; otherwise compareValues decides.
        const int c = (ci || di) && !isNumber(l) ? fold(l.toString(), ci, di).compare(fold(r.toString(), ci, di))
                                                  : compareValues(l, r);
        if (n.op == Op::Less)
            return c < 0;
        if (n.op == Op::LessEqual)
            return c <= 0;
        if (n.op == Op::Greater)
            return c > 0;
        return c >= 0;
    }
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Contains: {
        if (isNil(l) || isNil(r))
            return false;
        // CONTAINS on a list checks membership using predicateValuesEqual; on anything else it is
        // a substring test on folded text.
        if (n.op == Op::Contains && isList(l)) {
            for (const QVariant& item : asList(l))
                if (predicateValuesEqual(item, r, ci, di))
                    return true;
            return false;
        }
        const QString a = fold(l.toString(), ci, di), b = fold(r.toString(), ci, di);
        if (n.op == Op::BeginsWith)
            return a.startsWith(b);
        if (n.op == Op::EndsWith)
            return a.endsWith(b);
        return a.contains(b);
    }
    case Op::Like:
    case Op::Matches: {
        if (isNil(l) || isNil(r))
            return false;
        // LIKE folds both the pattern and the value. MATCHES uses the right side as a raw regular
        // expression, honours only c (through CaseInsensitiveOption) and ignores d. Both are
        // anchored, so "ab" MATCHES "a" is false.
        const QString pattern = n.op == Op::Like ? wildcardPattern(fold(r.toString(), ci, di)) : r.toString();
        QRegularExpression re(QRegularExpression::anchoredPattern(pattern),
                              ci && n.op == Op::Matches ? QRegularExpression::CaseInsensitiveOption
                                                        : QRegularExpression::NoPatternOption);
        // A pattern that does not compile simply evaluates to false.
        if (!re.isValid())
            return false;
        return re.match(n.op == Op::Like ? fold(l.toString(), ci, di) : l.toString()).hasMatch();
    }
    case Op::In: {
        // The list check comes before the nil check, so a nil left side can match a nil member.
        // With text on the right, IN is a substring test: "b" IN "abc" is true.
        if (isList(r)) {
            for (const QVariant& item : asList(r))
                if (predicateValuesEqual(l, item, ci, di))
                    return true;
            return false;
        }
        if (isNil(l) || isNil(r))
            return false;
        return fold(r.toString(), ci, di).contains(fold(l.toString(), ci, di));
    }
    }
    return false;
}

// And and Or short-circuit, so the right child's key paths are not fetched once the left child has
// decided.
bool evalNode(const Predicate::Node& n, const Predicate::KeyPathGetter& get)
{
    switch (n.kind) {
    case Predicate::Node::And:
        return evalNode(*n.children[0], get) && evalNode(*n.children[1], get);
    case Predicate::Node::Or:
        return evalNode(*n.children[0], get) || evalNode(*n.children[1], get);
    case Predicate::Node::Not:
        return !evalNode(*n.children[0], get);
    case Predicate::Node::Constant:
        return n.constant;
    case Predicate::Node::Compare:
        return evalCompare(n, get);
    }
    return false;
}

// Walks dot-separated parts through nested maps: "a.b" on {a: {b: 1}} gives 1. A part that is not
// a map midway through, or a missing key, gives an invalid QVariant, which is nil.
QVariant mapValueForKeyPath(const QVariantMap& map, const QString& keyPath)
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    QVariant cur = map;
    for (const QString& p : parts) {
        if (cur.metaType().id() != QMetaType::QVariantMap)
            return {};
        cur = cur.toMap().value(p);
    }
    return cur;
}

} // namespace

// Nil equals only nil, and objects are compared by pointer identity. Two numbers go through
// compareValues, and a date equals only a date. Two strings are compared after folding; any other
// pair falls back to QVariant equality.
bool predicateValuesEqual(const QVariant& a, const QVariant& b, bool ci, bool di)
{
    const bool an = isNil(a), bn = isNil(b);
    if (an || bn)
        return an && bn;
    if (isObject(a) || isObject(b))
        return isObject(a) && isObject(b) && a.value<ManagedObject*>() == b.value<ManagedObject*>();
    if (isNumber(a) && isNumber(b))
        return compareValues(a, b) == 0;
    if (isNumber(a) != isNumber(b))
        return false; // a number never equals a text
    const int ta = a.metaType().id(), tb = b.metaType().id();
    if (ta == QMetaType::QDateTime || tb == QMetaType::QDateTime)
        return ta == tb && a.toDateTime() == b.toDateTime();
    if (ta == QMetaType::QString && tb == QMetaType::QString)
        return fold(a.toString(), ci, di) == fold(b.toString(), ci, di);
    return a == b;
}

// Never throws: a parse failure leaves m_root null and stores the error. If the parser produced no
// error, a generic one is recorded instead.
Predicate Predicate::withFormat(const QString& format, const QVariantList& arguments)
{
    Predicate p;
    p.m_format = format;
    Parser parser(format, arguments);
    Error err;
    p.m_root = parser.parse(&err);
    if (!p.m_root)
        p.m_error = err.isNull() ? Error(kTavloraErrorDomain, 1, QStringLiteral("Empty predicate format")) : err;
    return p;
}

// A predicate that failed to parse matches nothing. A null root without an error matches
// everything.
bool Predicate::evaluate(const KeyPathGetter& valueForKeyPath) const
{
    if (!m_error.isNull())
        return false;
    if (!m_root)
        return true;
    return evalNode(*m_root, valueForKeyPath);
}

// A null object matches nothing.
bool Predicate::evaluateWithObject(const ManagedObject* object) const
{
    if (!object)
        return false;
    return evaluate([object](const QString& kp) { return object->valueForKeyPath(kp); });
}

bool Predicate::evaluateWithObject(const QVariantMap& map) const
{
    return evaluate([&map](const QString& kp) { return mapValueForKeyPath(map, kp); });
}

// Collects the distinct key paths, including those given through %K, in tree order: a parent's
// operands before its children, and the left side before the right.
QStringList Predicate::keyPaths() const
{
    QStringList out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        for (const Operand* o : {&n.lhs, &n.rhs})
            if (o->isKeyPath && !out.contains(o->keyPath))
                out << o->keyPath;
        for (const NodePtr& child : n.children)
            walk(*child);
    };
    if (m_root)
        walk(*m_root);
    return out;
}

} // namespace tavlora::store
