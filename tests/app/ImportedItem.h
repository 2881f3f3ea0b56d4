#pragma once
// A movie file handed to a controller's importer as the program hands it the files it is given, and the
// media item it became.
#include "app/AppDelegate.h"
#include "app/MovieImporter.h"
#include "model/MediaItem.h"
#include "TestSupport.h"

#include <QString>
#include <gtest/gtest.h>

namespace tavlora::test {

// Imports the file at path and waits (up to a minute) until the importer has read it; the media item
// made of it, or null with the current test failed.
inline MediaItem* importedItem(AppDelegate& d, const QString& path)
{
    d.movieImporter().addFiles({path});
    EXPECT_TRUE(waitUntil([&] { return d.movieImporter().openMovieCount() == 0; }, 60000));
    for (MediaItem* item : MediaItem::fetchAllObjectsInContext(d.storeStack().managedObjectContext()))
        if (item->infile() == path && !item->isDeleted())
            return item;
    ADD_FAILURE() << "not imported: " << str(path);
    return nullptr;
}

} // namespace tavlora::test
