#pragma once
// The "Test Connection" sheet: what the controller's check of a destination is doing (busy, with Cancel)
// and how it ended (with OK). The controller hands its state over each time it changes
// (AppDelegate::ConnectionTestSheet); the window shows one sheet, opened on the first state and updated
// in place after that.
//
// Ending the sheet while the check runs (Cancel, Escape, closing it) stops the check
// (AppDelegate::cancelConnectionTest); OK only closes it.
//
// Thread contract: main thread only.

#include "app/AppDelegate.h"

class QDialog;
class QWidget;

namespace tavlora::ui {

// Shows the state on window's sheet, opening it window-modal when the window has none.
void showConnectionTestSheet(QWidget* window, AppDelegate& delegate, const AppDelegate::ConnectionTestSheet& state);

// The sheet open on window, or null.
QDialog* connectionTestSheetOf(QWidget* window);

} // namespace tavlora::ui
