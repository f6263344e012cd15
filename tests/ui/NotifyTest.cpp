// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notice at the end of a long batch that ends out of sight, received by a
// stand-in notification service on a private session bus (the group runs under
// dbus-run-session; without a session bus it is skipped).
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "WindowTestSupport.h"
#include "ui/DesktopNotice.h"

namespace {

// What a notification service is sent, in order.
class StandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app, summary, body;
    };
    std::vector<Notice> m_notices;

public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        m_notices.push_back({app, summary, body});
        return static_cast<uint>(m_notices.size());
    }
};

}  // namespace

class NotifyTest : public QObject {
    Q_OBJECT
private:
    StandInNotifications m_service;
    bool m_registered = false;

private slots:
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) QSKIP("no session bus (run this group under dbus-run-session)");
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        m_registered = true;
    }
    void init() {
        ForgetSettings();
        m_service.m_notices.clear();
    }

    void noticeOnlyForALongBatchOutOfSight_data() {
        QTest::addColumn<bool>("inFront");
        QTest::addColumn<int>("afterMs");  // a batch longer than this is long
        QTest::addColumn<bool>("noticed");
        QTest::newRow("long, another window in front") << false << 0 << true;
        QTest::newRow("long, the window in front") << true << 0 << false;
        QTest::newRow("short, another window in front") << false << 600000 << false;
    }
    void noticeOnlyForALongBatchOutOfSight() {
        QFETCH(bool, inFront);
        QFETCH(int, afterMs);
        QFETCH(bool, noticed);
        BookFolder books, out;
        auto dlg = OpenMainWindow();
        QWidget other;
        other.resize(200, 100);
        other.show();
        QWidget* front = inFront ? static_cast<QWidget*>(dlg.get()) : &other;
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));

        MessageRecorder messages;
        AddThroughDialog(*dlg, {books.Write("a.mobi", "fine"), books.Write("b.mobi", "FAIL")});
        dlg->m_editFolder->setText(out.Path());
        dlg->m_spinJobs->setValue(1);
        dlg->m_nNotifyAfterMs = afterMs;
        dlg->OnConvert();
        QVERIFY(WaitFor([&] { return !dlg->m_engine.IsWorkerActive() && dlg->m_btnConvert->isVisible(); }));
        // Calls on one connection arrive in order: once this one is in, any notice of the
        // batch is in too.
        QVERIFY(SendDesktopNotice(QStringLiteral("sentinel"), QString()));
        QVERIFY(
            WaitFor([&] { return !m_service.m_notices.empty() && m_service.m_notices.back().summary == "sentinel"; }));
        m_service.m_notices.pop_back();
        QCOMPARE(m_service.m_notices.size(), noticed ? size_t(1) : size_t(0));
        if (noticed) {
            QCOMPARE(m_service.m_notices.front().app, QStringLiteral("Tomewright"));
            QCOMPARE(m_service.m_notices.front().summary, QStringLiteral("Converting finished"));
            QCOMPARE(m_service.m_notices.front().body, dlg->m_labelSummary->text());
        }
    }

    // Without a service on the bus, the notice goes nowhere and nothing waits for it.
    void noServiceNoNotice() {
        if (!m_registered) QSKIP("no session bus");
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(SendDesktopNotice(QStringLiteral("nobody listens"), QString()));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(SendDesktopNotice(QStringLiteral("sentinel"), QString()));
        QVERIFY(WaitFor([&] { return !m_service.m_notices.empty(); }));
        QCOMPARE(m_service.m_notices.front().summary, QStringLiteral("sentinel"));
    }
};

std::unique_ptr<QObject> MakeNotifyTest() { return std::make_unique<NotifyTest>(); }

#include "NotifyTest.moc"
