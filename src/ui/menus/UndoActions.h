#pragma once
// The Undo and Redo commands of a window over the store's undo stack. One function makes the pair for
// every window that offers them, so each behaves the same: the standard keys of the desktop (Ctrl+Z and
// Ctrl+Shift+Z where it names none), and each enabled only while there is a step to take back or to do
// again, following the stack as it changes.
//
// Thread contract: main thread only, like the store's main context.

#include <functional>

class QAction;
class QMenu;

namespace tavlora::store {
class UndoManager;
}

namespace tavlora::ui {

struct UndoActions {
    QAction* undo = nullptr; // object name "undo"
    QAction* redo = nullptr; // object name "redo"
};

// Adds Undo and Redo to the menu (which owns them), with the texts given (marked for the window's
// table). `manager` is asked at each use, so the pair stays safe while the store is not (yet) open; it
// answers null then, and both commands are disabled.
UndoActions addUndoActions(QMenu* menu, const char* undoText, const char* redoText,
                           std::function<store::UndoManager*()> manager);

} // namespace tavlora::ui
