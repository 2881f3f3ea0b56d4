#pragma once
// An undo stack of groups. Each group holds actions; undoing a group performs its actions in reverse order
// and collects their inverses as one redo group. Changes registered outside an explicit group fall into an
// automatic group that closes at the next turn of the event loop (or at processPendingChanges()).
//
// Whenever what canUndo() or canRedo() answers changes, the manager posts kUndoManagerDidChangeNotification
// (object: the manager) on its thread, for Undo and Redo commands to follow. It may come in the middle of
// a change to the store: observers only read the manager, they change nothing.

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace tavlora::store {

inline const QString kUndoManagerDidChangeNotification = QStringLiteral("UndoManagerDidChangeNotification");

class UndoAction {
public:
    virtual ~UndoAction() = default;
    // Undoes the action and returns the action that redoes it.
    virtual std::unique_ptr<UndoAction> perform() = 0;
};

class UndoManager {
public:
    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }
    // Closes the automatic group, if one is open.
    void closeAutomaticGroup();

    bool canUndo() const;
    bool canRedo() const { return !m_redo.empty(); }
    void undo();
    void redo();
    void removeAllActions();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration()
    {
        if (m_disabled > 0)
            --m_disabled;
    }
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // The action the target registered in the group being built, if any; lets a target gather all its
    // changes of one group into one action.
    UndoAction* openActionForTarget(const void* target) const;
    void registerAction(const void* target, std::unique_ptr<UndoAction> action);

private:
    struct Group {
        std::vector<std::pair<const void*, std::unique_ptr<UndoAction>>> actions;
    };
    void performGroup(std::vector<Group>& from, std::vector<Group>& to);
    // Posts the change notification when canUndo() or canRedo() no longer answers as given.
    void announceIfChanged(bool couldUndo, bool couldRedo);

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    Group m_open;
    int m_level = 0;
    bool m_autoGroup = false;
    bool m_undoing = false;
    bool m_redoing = false;
    int m_disabled = 0;
    std::shared_ptr<bool> m_alive;
};

// Changes made while one lives are no undo steps: for what the program does by itself (seeding the
// catalogue, an export's bookkeeping), which the user did not do and cannot take back. A null manager
// (a context without undo) is fine. Keep it to one scope that ends before the manager does.
class UndoRegistrationPause {
public:
    explicit UndoRegistrationPause(UndoManager* manager) : m_manager(manager)
    {
        if (m_manager)
            m_manager->disableUndoRegistration();
    }
    ~UndoRegistrationPause()
    {
        if (m_manager)
            m_manager->enableUndoRegistration();
    }
    UndoRegistrationPause(const UndoRegistrationPause&) = delete;
    UndoRegistrationPause& operator=(const UndoRegistrationPause&) = delete;

private:
    UndoManager* m_manager;
};

} // namespace tavlora::store
