/*
 * Holds one process-wide EditingEnvironment, built empty on first use; the setter replaces it
 * whole, and the getter reads it.
 */
#include "model/EditingEnvironment.h"

namespace tavlora {

namespace {
EditingEnvironment& env()
{
    static EditingEnvironment e;
    return e;
}
} // namespace

void setEditingEnvironment(EditingEnvironment environment) { env() = std::move(environment); }
const EditingEnvironment& editingEnvironment() { return env(); }

} // namespace tavlora
