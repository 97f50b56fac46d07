// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/media/playeraccessible.h"

#include "platform/linux/media/gstmediaplayer.h"

#include <QAccessibleWidget>

namespace {

// Lets assistive technology read the media player and operate its buttons.
// installPlayerAccessibility registers playerFactory once; Qt then hands the factory a class name
// and an object when it needs an interface, and gets a wrapper for the two classes known here. The
// wrappers keep no state of their own: each query reads the widget as it is at that moment. What
// they do not answer themselves goes on to QAccessibleWidget.
class PlayerAccessible final : public QAccessibleWidget {
public:
    explicit PlayerAccessible(GstMediaPlayer* player)
        : QAccessibleWidget(player, QAccessible::Client) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description)
            return static_cast<const GstMediaPlayer*>(widget())->summary();
        return QAccessibleWidget::text(t);
    }
};

class PlayerButtonAccessible final : public QAccessibleWidget {
public:
    explicit PlayerButtonAccessible(PlayerButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    [[nodiscard]] PlayerButton* button() const { return static_cast<PlayerButton*>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // An unavailable button is still an enabled widget, so the base state alone would not
        // report it as disabled.
        if (!button()->isAvailable())
            state.disabled = true;
        return state;
    }

    QStringList actionNames() const override {
        // The press comes first in the list, ahead of what the base class offers for a plain
        // widget, such as taking the focus.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName == pressAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction())
            return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

QAccessibleInterface* playerFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    // Qt tries the names of an object's class and then of its base classes, so a match makes the
    // cast valid, and null lets the search go on.
    if (className == QLatin1String("PlayerButton"))
        return new PlayerButtonAccessible(static_cast<PlayerButton*>(object));
    if (className == QLatin1String("GstMediaPlayer"))
        return new PlayerAccessible(static_cast<GstMediaPlayer*>(object));
    return nullptr;
}

} // namespace

PlayerButton::PlayerButton(QWidget* parent)
    : QToolButton(parent) {}

void installPlayerAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&playerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
