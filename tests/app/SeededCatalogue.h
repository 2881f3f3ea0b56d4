#pragma once
// The catalogue rows a launch writes before anything else can use them (the built-in destinations, the
// export components and the built-in presets), written in the background by the seeder and waited for.
#include "model/CatalogueSeeder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace tavlora::test {

inline ::testing::AssertionResult seedCatalogue(CatalogueSeeder& seeder, int timeoutMs = 60000)
{
    seeder.setupDefaultDestinations();
    seeder.setupExportComponents();
    seeder.setupBuiltinPresets();
    if (!waitUntil([&] { return seeder.isIdle(); }, timeoutMs))
        return ::testing::AssertionFailure() << "the catalogue was not written in time";
    return ::testing::AssertionSuccess();
}

} // namespace tavlora::test
