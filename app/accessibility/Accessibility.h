#pragma once

#include <QAccessible>

class QWidget;

namespace numbrel {

// What screen readers are told beyond what Qt tells them by itself: the results grid as a
// table of cells (GridAccessible), and plain widgets exposed with a role of their own (the main
// window, the tool bar). Both come from one factory that Qt consults on the first question
// about a widget, so nothing is made until a reader asks.

// Installs the program's accessibility factory once; cheap, and idempotent.
void InstallAccessibility();

// A widget given a role here is exposed with it. Set before the window is shown.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace numbrel
