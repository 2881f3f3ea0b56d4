#pragma once
// The error value that travels through out-parameters and results wherever an operation can fail.

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace tavlora {

struct Error {
    QString domain;
    int code = 0;
    QString message;

    Error() = default;
    Error(QString d, int c, QString m) : domain(std::move(d)), code(c), message(std::move(m)) {}

    bool isNull() const { return domain.isEmpty() && code == 0 && message.isEmpty(); }
    explicit operator bool() const { return !isNull(); }
    QString localizedDescription() const { return message; }
    QString toString() const { return QStringLiteral("%1 (%2): %3").arg(domain).arg(code).arg(message); }
    bool operator==(const Error&) const = default;
};

// The program's own error domain and the media toolkit's MP4 error domain.
inline const QString kTavloraErrorDomain = QStringLiteral("Tavlora");
inline const QString kMP42ErrorDomain = QStringLiteral("MP42Error");

// Writes an error into an optional out-parameter and returns false, the usual failure path.
inline bool setError(Error* out, Error e)
{
    if (out)
        *out = std::move(e);
    return false;
}

// A value or an error. Small on purpose: just what callers need to test, take the value or read the error.
template <class T>
class Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_v); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(m_v); }
    const T& value() const& { return std::get<T>(m_v); }
    T&& value() && { return std::get<T>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const
    {
        static const Error none;
        return ok() ? none : std::get<Error>(m_v);
    }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_v;
};

} // namespace tavlora
