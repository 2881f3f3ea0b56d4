#pragma once
// The destinations window: the destination tree as a source list (the built-in places, the user's
// destinations under "Custom", in the order of the store's destination sort: built-in rows first, then by
// name whatever the case) and the selected destination in DestinationDetails.
//
// "+" adds an "Untitled" local destination under "Custom" at once, selects it and puts the cursor in its
// name for typing; its menu also offers "New Destination…", the controller's sheet that asks for the name
// first. Everything else the two source-list windows share is in SourceListWindow.h.
//
// Thread contract: main thread only.

#include "ui/windows/SourceListWindow.h"

class QAction;

namespace tavlora {
class Destination;
}

namespace tavlora::ui {

class DestinationDetails;

class DestinationsWindow : public SourceListWindow {
    Q_OBJECT
public:
    // The narrowest the destination list may be made.
    static constexpr int kMinimumListWidth = 228;

    explicit DestinationsWindow(AppDelegate& delegate, QWidget* parent = nullptr);

    // Selects the destination in the list and shows it; null clears the selection.
    void selectDestination(Destination* destination);
    Destination* selectedDestination() const;

    // A new local destination named "Untitled" under "Custom", selected, its name ready for typing. Null
    // when the store has no "Custom" group.
    Destination* addDestination();

    DestinationDetails* details() const { return m_details; }
    QAction* addUntitledAction() const { return m_addUntitled; }
    QAction* newDestinationAction() const { return m_newDestination; }

protected:
    void inspect(store::ManagedObject* object) override;
    void commitDetails() override;

private:
    DestinationDetails* m_details = nullptr;
    QAction* m_addUntitled = nullptr;
    QAction* m_newDestination = nullptr;
};

} // namespace tavlora::ui
