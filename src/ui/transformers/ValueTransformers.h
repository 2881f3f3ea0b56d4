#pragma once
// The value transformers of the views: small named functions that turn a model value into what a control
// shows (a text, a number, an icon) and, for some, back. They keep no state. Views find them by name in
// the shared registry, which the program fills once at start (registerApplicationTransformers) with the
// names the bindings use ("StatusCodeToStringTransformer", "DurationDetailTransformer", ...).
//
// Texts are translated through the program's default string table (the "Localizable" context); icons are
// QIcons. Thread contract: the registry is filled on the main thread before any window opens, then only read;
// the transformers that give icons run on the main thread only.
//
// Values: nil is an invalid or null QVariant, and gives nil unless a transformer says otherwise. Numbers
// may arrive as any number type or as a text, which counts for its leading number ("12 x" is 12, "x" is
// 0). Movie times ("QTTimeValue...") are tavlora::MovieTime values; "QTTimeValueToNSDataTransformer"
// keeps one as archived data (the archive codec's dictionary {"QTTime": {"value", "scale", "flags"}}),
// and data it cannot read turns back into the zero time.

#include <QIcon>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>

namespace tavlora::ui {

struct ValueTransformer {
    // nullptr result class means "any"; kept for the views that ask what they get.
    QMetaType resultType;
    std::function<QVariant(const QVariant&)> forward;
    std::function<QVariant(const QVariant&)> reverse; // empty when the transformer has no way back

    bool allowsReverseTransformation() const { return bool(reverse); }
    QVariant transformedValue(const QVariant& value) const { return forward ? forward(value) : QVariant(); }
    QVariant reverseTransformedValue(const QVariant& value) const { return reverse ? reverse(value) : QVariant(); }
};

class ValueTransformerRegistry {
public:
    static ValueTransformerRegistry& shared();

    void registerTransformer(const QString& name, ValueTransformer transformer);
    // Null for a name that was never registered.
    const ValueTransformer* transformer(const QString& name) const;
    QStringList names() const;

    // Shortcut: the named transformer applied forward; an unknown name gives the value unchanged.
    QVariant transform(const QString& name, const QVariant& value) const;

private:
    std::map<QString, ValueTransformer> m_transformers;
};

// Registers the program's transformers under their names: the seventeen of the controller, in its
// order, "DurationDetailTransformer", and the three of the metadata hub (which reach the shared hub
// when used). Registering twice replaces them.
void registerApplicationTransformers(ValueTransformerRegistry& registry = ValueTransformerRegistry::shared());

} // namespace tavlora::ui
