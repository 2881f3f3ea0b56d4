#pragma once
// An undo stack of groups. Each group holds actions; undoing a group performs its actions in reverse order
// and collects their inverses as one redo group. Changes registered outside an explicit group fall into an
// automatic group that closes at the next turn of the event loop (or at processPendingChanges()).

#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace tavlora::store {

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

} // namespace tavlora::store
