/*
 * Keeps the undo and redo stacks of action groups and the group being built. Actions land in
 * m_open. Explicit begin/end pairs nest by counting m_level. A registration at level 0 opens an
 * automatic group, which a queued call closes on the next event-loop turn, or which
 * beginUndoGrouping, undo or redo close earlier. undo and redo pop one group, run its actions
 * backwards and push their inverses on the other stack; registration is ignored while they run.
 * Every change in what canUndo or canRedo answers is posted as a notification.
 */
#include "platform/store/UndoManager.h"

#include "platform/core/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tavlora::store {

// m_alive is shared with queued closures so they can tell whether the manager still exists.
UndoManager::UndoManager() : m_alive(std::make_shared<bool>(true)) {}

UndoManager::~UndoManager() { *m_alive = false; }

void UndoManager::beginUndoGrouping()
{
    // Pending automatic actions first become their own undo step, so an explicit group never nests
    // inside the automatic one.
    if (m_autoGroup)
        closeAutomaticGroup();
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    // Unbalanced ends are ignored. So are ends while the automatic group is open, since that level
    // was not set by a begin.
    if (m_level == 0 || m_autoGroup)
        return;
    // Only the outermost end closes the group, and an empty group is dropped rather than pushed.
    if (--m_level == 0 && !m_open.actions.empty()) {
        m_undo.push_back(std::move(m_open));
        m_open = Group();
    }
}

void UndoManager::closeAutomaticGroup()
{
    if (!m_autoGroup)
        return;
    m_autoGroup = false;
    m_level = 0;
    if (!m_open.actions.empty()) {
        m_undo.push_back(std::move(m_open));
        m_open = Group();
    }
}

// Actions in the still-open group count, so Undo is offered right after a registration.
bool UndoManager::canUndo() const { return !m_undo.empty() || !m_open.actions.empty(); }

UndoAction* UndoManager::openActionForTarget(const void* target) const
{
    if (m_level == 0)
        return nullptr;
    for (const auto& [t, a] : m_open.actions)
        if (t == target)
            return a.get();
    return nullptr;
}

void UndoManager::announceIfChanged(bool couldUndo, bool couldRedo)
{
    if (canUndo() != couldUndo || canRedo() != couldRedo)
        NotificationCenter::defaultCenter().post(kUndoManagerDidChangeNotification, this);
}

void UndoManager::registerAction(const void* target, std::unique_ptr<UndoAction> action)
{
    if (!isUndoRegistrationEnabled() || m_undoing || m_redoing)
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    if (m_level == 0) {
        m_autoGroup = true;
        m_level = 1;
        // The automatic group ends with the current turn of the event loop.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            std::weak_ptr<bool> alive = m_alive;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    if (auto a = alive.lock(); a && *a)
                        closeAutomaticGroup();
                },
                Qt::QueuedConnection);
        }
    }
    // A new action discards everything that could have been redone.
    m_redo.clear();
    m_open.actions.emplace_back(target, std::move(action));
    announceIfChanged(couldUndo, couldRedo);
}

void UndoManager::performGroup(std::vector<Group>& from, std::vector<Group>& to)
{
    if (from.empty())
        return;
    Group g = std::move(from.back());
    from.pop_back();
    Group inverse;
    // Actions run last to first and their inverses are collected in that order, so performing the
    // inverse group runs them first to last again. A perform() that returns null leaves no
    // inverse, and a group without inverses leaves nothing on the other stack.
    for (auto it = g.actions.rbegin(); it != g.actions.rend(); ++it)
        if (auto inv = it->second->perform())
            inverse.actions.emplace_back(it->first, std::move(inv));
    if (!inverse.actions.empty())
        to.push_back(std::move(inverse));
}

void UndoManager::undo()
{
    closeAutomaticGroup();
    if (m_level > 0)
        return; // an explicit group is still open
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_undoing = true;
    performGroup(m_undo, m_redo);
    m_undoing = false;
    announceIfChanged(couldUndo, couldRedo);
}

void UndoManager::redo()
{
    closeAutomaticGroup();
    if (m_level > 0)
        return;
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_redoing = true;
    auto redo = std::move(m_redo);
    performGroup(redo, m_undo);
    m_redo = std::move(redo);
    m_redoing = false;
    announceIfChanged(couldUndo, couldRedo);
}

void UndoManager::removeAllActions()
{
    const bool couldUndo = canUndo(), couldRedo = canRedo();
    m_undo.clear();
    m_redo.clear();
    m_open = Group();
    m_autoGroup = false;
    m_level = 0;
    announceIfChanged(couldUndo, couldRedo);
}

} // namespace tavlora::store
