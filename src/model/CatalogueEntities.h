#pragma once
// Gives the entities "Preset" and "Destination" their classes, so fetched and inserted rows are Preset
// and Destination objects. Call before the store is first used (the seeding and the exchange readers
// call it too); calling it again does nothing. An entity that already has a class keeps it.

namespace tavlora {

void registerCatalogueEntityClasses();

} // namespace tavlora
