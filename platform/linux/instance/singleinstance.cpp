// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/linux/instance/singleinstance.h"

#include "platform/linux/instance/applicationadaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcInstance, "tunvelo.instance", QtWarningMsg)

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// How often a later copy goes back to the name when its owner ended while
// being asked: once is the usual case (a copy closing as this one starts);
// more rounds only when copies keep coming and going.
constexpr int claimRounds = 3;

} // namespace

SingleInstance::SingleInstance(const QString& applicationId, QDBusConnection connection,
                               int callTimeoutMs, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_serviceName(applicationId)
    , m_objectPath(QLatin1Char('/') +
                   QString(applicationId).replace(QLatin1Char('.'), QLatin1Char('/')))
    , m_callTimeoutMs(callTimeoutMs) {
    new ApplicationAdaptor(*this);
}

SingleInstance::~SingleInstance() {
    if (m_ownsName)
        m_connection.unregisterService(m_serviceName);
    releaseObject();
}

SingleInstance::Claim SingleInstance::claim() {
    if (!m_connection.isConnected()) {
        qCWarning(lcInstance) << "no session bus: this copy runs alone"
                              << m_connection.lastError().message();
        return Claim::NoBus;
    }
    // The object comes before the name, so that a copy that finds the name
    // taken always finds the object behind it. Calls to it wait in the queue
    // until the event loop runs.
    m_objectRegistered =
        m_connection.registerObject(m_objectPath, this, QDBusConnection::ExportAdaptors);
    if (!m_objectRegistered) {
        qCWarning(lcInstance) << "could not publish" << m_objectPath
                              << m_connection.lastError().message();
        return Claim::NoBus;
    }
    QDBusConnectionInterface* bus = m_connection.interface();
    for (int round = 0; round < claimRounds; ++round) {
        // Without queueing, the bus daemon gives the name to exactly one of
        // several copies started at once; the others learn at once that it
        // is taken.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus->registerService(m_serviceName, QDBusConnectionInterface::DontQueueService,
                                 QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            qCWarning(lcInstance) << "could not ask for" << m_serviceName
                                  << reply.error().message();
            releaseObject();
            return Claim::NoBus;
        }
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_ownsName = true;
            return Claim::Owner;
        }
        // The call goes to the owner's own connection, so that an owner that
        // ends meanwhile can be told from one that does not answer.
        const QString owner = currentOwner();
        if (owner.isEmpty())
            continue;
        if (activateOwner(owner)) {
            releaseObject();
            return Claim::OtherActivated;
        }
        if (currentOwner() == owner) {
            // A hung copy would keep the user from any player at all: this
            // one runs instead, as it would without a bus.
            qCWarning(lcInstance) << "the running copy" << owner << "did not answer; this copy"
                                  << "runs alone";
            releaseObject();
            return Claim::OtherUnanswered;
        }
    }
    qCWarning(lcInstance) << "copies kept ending while asked; this copy runs alone";
    releaseObject();
    return Claim::OtherUnanswered;
}

void SingleInstance::activate() {
    Q_EMIT activationRequested();
}

bool SingleInstance::activateOwner(const QString& owner) const {
    QDBusMessage call = QDBusMessage::createMethodCall(owner, m_objectPath, applicationInterface,
                                                       QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage answer = m_connection.call(call, QDBus::Block, m_callTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    qCInfo(lcInstance) << "the running copy did not take the activation:" << answer.errorName()
                       << answer.errorMessage();
    return false;
}

QString SingleInstance::currentOwner() const {
    const QDBusReply<QString> owner = m_connection.interface()->serviceOwner(m_serviceName);
    return owner.isValid() ? owner.value() : QString();
}

void SingleInstance::releaseObject() {
    if (m_objectRegistered)
        m_connection.unregisterObject(m_objectPath);
    m_objectRegistered = false;
}
