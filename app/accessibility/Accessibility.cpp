#include "Accessibility.h"

#include "GridAccessible.h"
#include "GridView.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace numbrel {

namespace {

const char* const kRoleProperty = "numbrelAccessibleRole";

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class from the widget's own up to QObject: answer only for its own.
    if (className != QLatin1StringView(object->metaObject()->className())) return nullptr;
    if (auto* grid = qobject_cast<GridView*>(object)) return new GridAccessible(grid);
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(static_cast<QWidget*>(object),
                                     static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

} // namespace

void InstallAccessibility() {
    // Qt keeps a factory once, however often it is installed.
    QAccessible::installFactory(AccessibleFactory);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    InstallAccessibility();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

} // namespace numbrel
