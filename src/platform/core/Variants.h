#pragma once
// Type questions about values read from files and other programs, where a number may arrive in any
// width.

#include <QVariant>

namespace tavlora {

// Whether v holds an integer of any width or sign (not a real, a bool or a string).
inline bool isIntegerVariant(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace tavlora
