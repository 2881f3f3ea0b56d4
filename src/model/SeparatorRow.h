#pragma once
// The separator row of the preset and destination trees: the one row the catalogue installs between the
// "Built-in" and "Custom" groups. It is known by what the catalogue gives it (built in, identifier
// "z_separator") and never by its name, which the user may give a row of their own as well.

#include "platform/store/ManagedObject.h"

namespace tavlora {

inline constexpr const char* kSeparatorIdentifier = "z_separator";

// Whether row is the catalogue's separator (a Preset or Destination); false for null.
inline bool isSeparatorRow(const store::ManagedObject* row)
{
    return row && row->boolValue(QStringLiteral("builtin")) &&
           row->stringValue(QStringLiteral("identifier")) == QLatin1String(kSeparatorIdentifier);
}

} // namespace tavlora
