// SPDX-FileCopyrightText: 2026 The Tunvelo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// SingleInstance on a private session bus (the test runs under
// dbus-run-session). Each copy of the program is a connection of its own on a
// thread of its own, so that an owner answers while a later copy blocks in
// its claim, as two processes would.

#include "platform/linux/instance/singleinstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

using Claim = SingleInstance::Claim;

const QString appId = QStringLiteral("org.tunvelo.InstanceTest");
const QString appPath = QStringLiteral("/org/tunvelo/InstanceTest");

// Long enough for any answering owner on a loaded machine; only a hang
// crosses it.
constexpr int waitMs = 20000;

// One copy of the program: claims the name at start and, while it owns it,
// answers activations until its event loop is told to quit.
class Copy final : public QThread {
public:
    explicit Copy(int callTimeoutMs = SingleInstance::defaultCallTimeoutMs)
        : m_callTimeoutMs(callTimeoutMs) {}
    ~Copy() override {
        quit();
        wait(waitMs);
    }
    Q_DISABLE_COPY_MOVE(Copy)

    [[nodiscard]] bool claimed() const { return m_claim >= 0; }
    // The claim's outcome once made.
    [[nodiscard]] Claim claim() const { return static_cast<Claim>(m_claim.load()); }
    [[nodiscard]] int activations() const { return m_activations; }

protected:
    void run() override {
        const QString name = QStringLiteral("copy-%1").arg(reinterpret_cast<quintptr>(this));
        {
            SingleInstance instance(
                appId, QDBusConnection::connectToBus(QDBusConnection::SessionBus, name),
                m_callTimeoutMs);
            QObject::connect(&instance, &SingleInstance::activationRequested, &instance,
                             [this] { ++m_activations; });
            const Claim claim = instance.claim();
            m_claim = static_cast<int>(claim);
            if (claim == Claim::Owner)
                exec();
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    int m_callTimeoutMs;
    std::atomic<int> m_claim{-1};
    std::atomic<int> m_activations{0};
};

// An owner that gives the name up when asked to activate, and never answers:
// a copy ending just as the call reaches it.
class EndingOwner final : public QDBusVirtualObject {
public:
    explicit EndingOwner(QDBusConnection connection)
        : m_connection(std::move(connection)) {}
    QString introspect(const QString&) const override { return {}; }
    // Runs on the connection's own thread, where nothing may block: the name
    // goes back without waiting for the bus daemon's answer.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override {
        QDBusMessage release = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        release << appId;
        m_connection.send(release);
        return true;
    }

private:
    QDBusConnection m_connection;
};

[[nodiscard]] bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(appId);
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void laterCopiesActivateTheFirst();
    void copiesStartedTogetherLeaveOneOwner();
    void anOwnerThatDoesNotAnswerIsNotWaitedForLong_data();
    void anOwnerThatDoesNotAnswerIsNotWaitedForLong();
    void anOwnerEndingWhileAskedIsSucceeded();
    void withoutABusTheCopyRunsAlone();
};

void TestSingleInstance::init() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), waitMs);
}

void TestSingleInstance::laterCopiesActivateTheFirst() {
    Copy first;
    first.start();
    QTRY_VERIFY_WITH_TIMEOUT(first.claimed(), waitMs);
    QCOMPARE(first.claim(), Claim::Owner);
    QVERIFY(nameOwned());

    // Each later copy brings the first to the front and is told to end.
    for (int n = 1; n <= 2; ++n) {
        Copy later;
        later.start();
        QVERIFY(later.wait(waitMs));
        QCOMPARE(later.claim(), Claim::OtherActivated);
        QTRY_COMPARE_WITH_TIMEOUT(first.activations(), n, waitMs);
    }

    // Once the first ends, its name is free for the next copy.
    first.quit();
    QVERIFY(first.wait(waitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), waitMs);
    Copy next;
    next.start();
    QTRY_VERIFY_WITH_TIMEOUT(next.claimed(), waitMs);
    QCOMPARE(next.claim(), Claim::Owner);
}

void TestSingleInstance::copiesStartedTogetherLeaveOneOwner() {
    constexpr int copies = 5;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Copy>> started;
        for (int i = 0; i < copies; ++i)
            started.push_back(std::make_unique<Copy>());
        for (auto& copy : started)
            copy->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(started.begin(), started.end(),
                                             [](const auto& copy) { return copy->claimed(); }),
                                 waitMs);
        QList<Claim> claims;
        Copy* owner = nullptr;
        for (auto& copy : started) {
            claims.append(copy->claim());
            if (copy->claim() == Claim::Owner)
                owner = copy.get();
        }
        QCOMPARE(claims.count(Claim::Owner), 1);
        QCOMPARE(claims.count(Claim::OtherActivated), copies - 1);
        QTRY_COMPARE_WITH_TIMEOUT(owner->activations(), copies - 1, waitMs);
        started.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!nameOwned(), waitMs);
    }
}

void TestSingleInstance::anOwnerThatDoesNotAnswerIsNotWaitedForLong_data() {
    QTest::addColumn<bool>("hung");
    // An owner on this thread, which is blocked while the later copy waits.
    QTest::addRow("hung copy") << true;
    // Some other program holding the name, without the object.
    QTest::addRow("no Activate behind the name") << false;
}

void TestSingleInstance::anOwnerThatDoesNotAnswerIsNotWaitedForLong() {
    QFETCH(bool, hung);
    const QString name = QStringLiteral("owner");
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    std::unique_ptr<SingleInstance> owner;
    int activations = 0;
    if (hung) {
        owner = std::make_unique<SingleInstance>(appId, connection);
        connect(owner.get(), &SingleInstance::activationRequested, this, [&] { ++activations; });
        QCOMPARE(owner->claim(), Claim::Owner);
    } else {
        QVERIFY(connection.registerService(appId));
    }

    // A short call timeout, so that the test is quick; the bound below only
    // tells it from waiting without end.
    Copy later(300);
    later.start();
    QVERIFY(later.wait(waitMs));
    QCOMPARE(later.claim(), Claim::OtherUnanswered);
    // The name stays with its owner, which takes the call once it can.
    QVERIFY(nameOwned());
    if (hung)
        QTRY_COMPARE_WITH_TIMEOUT(activations, 1, waitMs);

    owner.reset();
    connection.unregisterService(appId);
    connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

void TestSingleInstance::anOwnerEndingWhileAskedIsSucceeded() {
    const QString name = QStringLiteral("ending");
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        EndingOwner ending(connection);
        QVERIFY(connection.registerVirtualObject(appPath, &ending));
        QVERIFY(connection.registerService(appId));

        Copy later(1000);
        later.start();
        QTRY_VERIFY_WITH_TIMEOUT(later.claimed(), waitMs);
        // The name was free on the second try: the later copy owns it now.
        QCOMPARE(later.claim(), Claim::Owner);
        connection.unregisterObject(appPath);
    }
    QDBusConnection::disconnectFromBus(name);
}

void TestSingleInstance::withoutABusTheCopyRunsAlone() {
    const QString name = QStringLiteral("nowhere");
    {
        SingleInstance instance(appId, QDBusConnection::connectToBus(
                                           QStringLiteral("unix:path=/nonexistent/bus"), name));
        QCOMPARE(instance.claim(), Claim::NoBus);
        QCOMPARE(instance.objectPath(), appPath);
    }
    QDBusConnection::disconnectFromBus(name);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
