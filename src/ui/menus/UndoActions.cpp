/*
 * Builds a menu's Undo and Redo actions together with a follower object parented to that menu. The
 * follower observes the change reports of every undo manager, asks the manager function again each
 * time, and sets both actions' enabled state from it. Triggering either action goes through the
 * follower, which undoes or redoes and updates right away.
 */
#include "ui/menus/UndoActions.h"

#include "platform/core/NotificationCenter.h"
#include "platform/store/UndoManager.h"
#include "ui/menus/Shortcuts.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace tavlora::ui {

namespace {

// Keeps the pair in step with the stack for as long as the menu lives.
class UndoActionsFollower : public QObject {
public:
    UndoActionsFollower(UndoActions actions, std::function<store::UndoManager*()> manager, QObject* parent)
        : QObject(parent), m_actions(actions), m_manager(std::move(manager))
    {
        // Any manager's change: the one asked for may be made after the window.
        m_token = NotificationCenter::defaultCenter().addObserver(store::kUndoManagerDidChangeNotification, nullptr,
                                                                  [this](const Notification&) { update(); });
        // Sets the initial state before any report arrives.
        update();
    }

    void update()
    {
        // Null while no store is open, and both actions are then disabled.
        store::UndoManager* m = m_manager();
        m_actions.undo->setEnabled(m && m->canUndo());
        m_actions.redo->setEnabled(m && m->canRedo());
    }

    void perform(bool undo)
    {
        if (store::UndoManager* m = m_manager())
            undo ? m->undo() : m->redo();
        // Updates right after the step rather than waiting for the manager's report.
        update();
    }

private:
    UndoActions m_actions;
    std::function<store::UndoManager*()> m_manager;
    NotificationCenter::Token m_token;
};

} // namespace

UndoActions addUndoActions(QMenu* menu, const char* undoText, const char* redoText,
                           std::function<store::UndoManager*()> manager)
{
    UndoActions actions;
    actions.undo = menu->addAction(QString::fromUtf8(undoText));
    actions.undo->setObjectName(QStringLiteral("undo"));
    actions.undo->setShortcuts(standardShortcuts(QKeySequence::Undo, QKeySequence(Qt::CTRL | Qt::Key_Z)));
    actions.redo = menu->addAction(QString::fromUtf8(redoText));
    actions.redo->setObjectName(QStringLiteral("redo"));
    actions.redo->setShortcuts(standardShortcuts(QKeySequence::Redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    // Parented to the menu, so the observer token lives as long as the menu does.
    auto* follower = new UndoActionsFollower(actions, std::move(manager), menu);
    // The follower is the context object of the connection, so the connection is removed together
    // with it.
    QObject::connect(actions.undo, &QAction::triggered, follower, [follower] { follower->perform(true); });
    QObject::connect(actions.redo, &QAction::triggered, follower, [follower] { follower->perform(false); });
    return actions;
}

} // namespace tavlora::ui
