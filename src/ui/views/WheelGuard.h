#pragma once
// A pop-up or spin box inside a scrolling panel takes the wheel while the pointer passes over it and
// changes the value the user was only scrolling past. guardWheel() makes such a control take the wheel
// only while it has the keyboard focus; otherwise the wheel goes on to the panel around it.
//
// Thread contract: main thread only.

class QWidget;

namespace tavlora::ui {

void guardWheel(QWidget* control);

} // namespace tavlora::ui
