// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/windowing/controlaccessible.h"

#include "platform/windowing/form.h"
#include "platform/windowing/labelcontrol.h"
#include "platform/windowing/picturecontrol.h"

#include <QAccessibleWidget>

namespace {

// A picture that nobody clicks is decoration.
bool isDecoration(const QWidget* widget) {
    // Asked afresh on each query, so a picture joins its form's children as soon as something
    // connects to its clicked().
    const auto* picture = qobject_cast<const PictureControl*>(widget);
    return picture != nullptr && !picture->reacts();
}

// Describes a label or picture to assistive technology. Role and actions follow reacts() at the
// time of the call, so they change when a click handler is connected or removed.
class ControlAccessible final : public QAccessibleWidget {
public:
    explicit ControlAccessible(Control* control)
        : QAccessibleWidget(control, QAccessible::StaticText) {}

    // The cast holds because the factory below builds this only for the two control classes.
    [[nodiscard]] Control* control() const { return static_cast<Control*>(object()); }

    // A label is a link when it reacts, else static text; a picture is a button, else a graphic.
    // This overrides the role given to the base constructor.
    QAccessible::Role role() const override {
        const bool label = qobject_cast<const LabelControl*>(control()) != nullptr;
        if (!control()->reacts())
            return label ? QAccessible::StaticText : QAccessible::Graphic;
        return label ? QAccessible::Link : QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override {
        // A name set on the widget wins over the label's own text.
        if (t == QAccessible::Name && control()->accessibleName().isEmpty()) {
            if (const auto* label = qobject_cast<const LabelControl*>(control()))
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (control()->reacts())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& actionName) override {
        // Checks reacts() again, since the handler may have gone after the action names were read.
        if (actionName == pressAction() && control()->reacts()) {
            Q_EMIT control()->clicked();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        // Without a focus policy the control gets no key presses, so it names no keys.
        if (actionName == pressAction() && control()->focusPolicy() != Qt::NoFocus)
            return {QStringLiteral("Return"), QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

// A form as a window (or a plain client area when it is embedded), whose
// children are its controls and child windows without the decoration.
class FormAccessible final : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget* form)
        : QAccessibleWidget(form, form->isWindow() ? QAccessible::Window : QAccessible::Client) {}

    // Count, lookup and index all use the same filtered list, so they agree: with a decorative
    // picture followed by a label, the count is 1 and the label's index is 0.
    int childCount() const override { return static_cast<int>(children().size()); }

    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> list = children();
        if (index < 0 || index >= list.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        // Decoration and widgets of other parents also end up as -1, as the list doesn't hold
        // them.
        if (child == nullptr || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(children().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    [[nodiscard]] QList<QWidget*> children() const {
        QList<QWidget*> list;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // Child windows that are top-level are left out; hidden widgets are not.
            if (child != nullptr && !child->isWindow() && !isDecoration(child))
                list.append(child);
        }
        return list;
    }
};

// Qt tries an object's class name and then those of its base classes, so subclasses of these match
// too. Null leaves the object to other factories.
QAccessibleInterface* controlAccessibleFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("LabelControl") || className == QLatin1String("PictureControl"))
        return new ControlAccessible(static_cast<Control*>(object));
    if (className == QLatin1String("Form"))
        return new FormAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installControlAccessibility() {
    // Every Control's constructor comes through here; the static's initializer runs once, so the
    // factory is installed once.
    static const bool installed = [] {
        QAccessible::installFactory(&controlAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
