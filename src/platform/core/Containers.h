#pragma once
// Element-wise equality for containers.
//
// Qt 6.4 compares lists of plain values (integers, pointers) with memcmp, and an empty QList may hold no
// storage at all: comparing it with another empty list then hands memcmp a null pointer, which is
// undefined behaviour (the sanitizer build aborts on it). Compare such lists with sameElements() instead
// of == and !=.

#include <algorithm>

namespace tavlora {

template <typename A, typename B>
bool sameElements(const A& a, const B& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

} // namespace tavlora
