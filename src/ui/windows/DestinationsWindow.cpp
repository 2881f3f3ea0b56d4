/*
 * Builds the destinations window on SourceListWindow over the store's destination tree, with a
 * DestinationDetails as its details pane. The "+" button and its menu's "New Destination" action
 * both call addDestination(), which adds an "Untitled" row, selects it and puts the cursor in its
 * name. The menu's other action hands the work to the delegate's sheet. The base class drives the
 * pane through inspect() and commitDetails(), both of which pass straight to DestinationDetails.
 */
#include "ui/windows/DestinationsWindow.h"

#include "app/AppDelegate.h"
#include "model/Destination.h"
#include "platform/core/Localizable.h"
#include "platform/store/ManagedObjectContext.h"
#include "ui/l10n/Localizer.h"
#include "ui/windows/DestinationDetails.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace tavlora::ui {

namespace {

constexpr const char* kTable = "DestinationsWindow";

} // namespace

DestinationsWindow::DestinationsWindow(AppDelegate& delegate, QWidget* parent)
    : SourceListWindow(delegate, StoreTreeModel::Tree::Destinations, kMinimumListWidth, parent)
{
    setObjectName(QStringLiteral("destinationsWindow"));
    setWindowTitle(l10n::windowText(kTable, QT_TRANSLATE_NOOP("DestinationsWindow", "Destinations")));

    // Two actions with nearly the same title: this one adds at once, and the one with the ellipsis
    // opens the delegate's sheet that asks for a name first.
    m_addUntitled = new QAction(l10n::windowText(kTable, QT_TRANSLATE_NOOP("DestinationsWindow", "New Destination")), this);
    m_addUntitled->setObjectName(QStringLiteral("addUntitledDestinationAction"));
    m_newDestination =
        new QAction(l10n::windowText(kTable, QT_TRANSLATE_NOOP("DestinationsWindow", "New Destination…")), this);
    m_newDestination->setObjectName(QStringLiteral("newDestinationAction"));
    connect(m_addUntitled, &QAction::triggered, this, [this] { addDestination(); });
    connect(m_newDestination, &QAction::triggered, this, [this] { this->delegate().addDestination(); });

    // A click adds at once; the arrow beside the button offers the sheet that asks for a name.
    auto* addMenu = new QMenu(addButton());
    addMenu->setObjectName(QStringLiteral("addMenu"));
    addMenu->addAction(m_addUntitled);
    addMenu->addAction(m_newDestination);
    addButton()->setMenu(addMenu);
    // With MenuButtonPopup, a click on the button itself emits clicked, connected below, and only
    // the arrow opens the menu.
    addButton()->setPopupMode(QToolButton::MenuButtonPopup);
    addButton()->setToolTip(l10n::windowText(
        kTable, QT_TRANSLATE_NOOP("DestinationsWindow", "Add a destination")));
    addButton()->setAccessibleName(l10n::windowText(kTable, QT_TRANSLATE_NOOP("DestinationsWindow", "Add Destination")));
    connect(addButton(), &QToolButton::clicked, this, [this] { addDestination(); });

    m_details = new DestinationDetails(delegate, this);
    setDetails(m_details);
}

void DestinationsWindow::selectDestination(Destination* destination)
{
    selectObject(destination);
}

Destination* DestinationsWindow::selectedDestination() const
{
    return dynamic_cast<Destination*>(selectedObject());
}

Destination* DestinationsWindow::addDestination()
{
    // Editing is finished before the store changes and the selection moves away from the row being
    // edited.
    commitEditing();
    Destination* destination = delegate().addDestinationNamed(Localizable::tr("Untitled"));
    // The delegate's call can give null; the header puts this down to the store having no "Custom"
    // group, and the window then adds nothing.
    if (!destination)
        return nullptr;
    // Pending changes are processed so the context's observers hear of the new object before the
    // window tries to select it.
    if (auto* context = destination->managedObjectContext())
        context->processPendingChanges();
    // The controller has selected the row already on the program's destinations window, as for every row
    // it makes (presets too); only a window it does not reach, one made apart from the main window,
    // selects it here.
    if (selectedDestination() != destination)
        selectDestination(destination);
    QLineEdit* name = m_details->nameField();
    name->setFocus(Qt::OtherFocusReason);
    // With all of "Untitled" selected, the first key the user types replaces it.
    name->selectAll();
    return destination;
}

void DestinationsWindow::commitDetails()
{
    if (m_details)
        m_details->commitEdits();
}

void DestinationsWindow::inspect(store::ManagedObject* object)
{
    // Rows that are not destinations, such as group rows, cast to null, and the pane then shows
    // nothing.
    if (m_details)
        m_details->setDestination(dynamic_cast<Destination*>(object));
}

} // namespace tavlora::ui
