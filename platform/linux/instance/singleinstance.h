// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// One running copy of the program per session. The first copy owns a
// well-known name on the session bus, the application id, and answers
// org.freedesktop.Application.Activate at the id's object path (the id with
// dots as slashes). A later copy finds the name taken, asks its owner to come
// to the front, and ends. Releases its name and object when destroyed.
//
// Lives on the thread of its connection's users; claim() blocks that thread.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // What claim() found.
    enum class Claim {
        Owner,           // this copy owns the name and answers activations
        OtherActivated,  // another copy owns it and has come to the front: end this one
        NoBus,           // no session bus to be had: run alone, as without one
        OtherUnanswered, // another copy owns it but did not answer: run alone
    };
    Q_ENUM(Claim)

    // How long a later copy waits for the owner's answer. A healthy owner
    // answers within milliseconds, or within its start-up if it is still
    // starting; only a hung one takes this long.
    static constexpr int defaultCallTimeoutMs = 5000;

    SingleInstance(const QString& applicationId, QDBusConnection connection,
                   int callTimeoutMs = defaultCallTimeoutMs, QObject* parent = nullptr);
    ~SingleInstance() override;
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // Takes the name (without queueing for it) or, when another copy has it,
    // activates that copy. Call once, before the program shows anything.
    // Blocks for one round trip to the bus when the name is free, and for at
    // most about the call timeout when it is not.
    [[nodiscard]] Claim claim();

    [[nodiscard]] QString serviceName() const { return m_serviceName; }
    [[nodiscard]] QString objectPath() const { return m_objectPath; }

    // Called by the D-Bus adaptor when another copy was started.
    void activate();

Q_SIGNALS:
    // Another copy of the program was started in this session: the user wants
    // this one in front.
    void activationRequested();

private:
    // Asks the copy at `owner` (a unique connection name) to come to the front.
    [[nodiscard]] bool activateOwner(const QString& owner) const;
    [[nodiscard]] QString currentOwner() const;
    void releaseObject();

    QDBusConnection m_connection;
    QString m_serviceName;
    QString m_objectPath;
    int m_callTimeoutMs;
    bool m_objectRegistered = false;
    bool m_ownsName = false;
};
