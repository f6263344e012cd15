// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store on QSettings: values, defaults and where they are written.
#include <QTest>

#include "ui/QtProfileStore.h"

class ProfileStoreTest : public QObject {
    Q_OBJECT
private slots:
    void valuesRoundTripAndDefaultsApply() {
        // An organisation name of its own gives this test a settings file apart from the one the
        // main window's tests use.
        const QString org = QStringLiteral("TomewrightStoreTest");
        {
            // The inner block destroys the first store before the second opens, so the values
            // below have outlived the object that wrote them.
            QtProfileStore store(org, QStringLiteral("tomewright"));
            QCOMPARE(store.GetString("OutputPath", "/default"), std::string("/default"));
            QCOMPARE(store.GetInt("Left", 7), 7);
            store.WriteString("OutputPath", "/home/ü ber/Books");
            store.WriteString("Empty", "");
            store.WriteInt("Left", -120);
            store.WriteInt("PageWidth", 5000);
            store.WriteString("Right", "not a number");
        }
        QtProfileStore store(org, QStringLiteral("tomewright"));
        QVERIFY(store.FileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/" + org + "/tomewright"));
        QCOMPARE(store.GetString("OutputPath", "/default"), std::string("/home/ü ber/Books"));
        // A stored empty string counts as a value; the default is only for a key that is absent.
        QCOMPARE(store.GetString("Empty", "/default"), std::string());
        QCOMPARE(store.GetInt("Left", 0), -120);
        // The store checks no ranges: 5000 comes back as written, though Page Setup's spin box
        // stops at 1500.
        QCOMPARE(store.GetInt("PageWidth", 210), 5000);
        QCOMPARE(store.GetInt("Right", 0), 0);  // unreadable: the default
    }
};

std::unique_ptr<QObject> MakeProfileStoreTest() { return std::make_unique<ProfileStoreTest>(); }

#include "ProfileStoreTest.moc"
