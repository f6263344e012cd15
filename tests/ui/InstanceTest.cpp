// SPDX-License-Identifier: GPL-3.0-or-later
// One window per user: a second start hands its books to the running window through the
// private local socket, and the channel takes nothing but a list of absolute paths.
#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include "WindowTestSupport.h"
#include "ui/InstanceChannel.h"
#include "ui/JobTableModel.h"

namespace {

// After what came before, the channel still takes a sound message (the first it takes).
bool HonestMessageArrives(const QString& path, QSignalSpy& received) {
    QLocalSocket honest;
    honest.connectToServer(path);
    if (!honest.waitForConnected(1000)) return false;
    honest.write(InstanceChannel::Encode({QCoreApplication::applicationFilePath()}));
    return WaitFor([&] { return received.count() == 1; }, 5000);
}

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void socketLivesInAPrivateFolder() {
        const QString path = InstanceChannel::DefaultSocketPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"));
        InstanceChannel channel;
        QVERIFY(channel.Listen());
        struct stat folder {
        }, socket{};
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &folder), 0);
        QCOMPARE(folder.st_mode & 0777, 0700u);
        QCOMPARE(folder.st_uid, ::geteuid());
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &socket), 0);
        QCOMPARE(socket.st_mode & 0077, 0u);  // nobody else may connect
    }

    // A second start of the real program hands its command line to this window and exits 0.
    void secondStartHandsItsBooksToTheRunningWindow() {
        BookFolder books;
        books.Write("loose.mobi");
        books.Write("shelf/a.mobi");
        books.Write("shelf/deeper/b.mobi");
        books.Write("shelf/notes.txt");
        auto dlg = OpenMainWindow();
        InstanceChannel channel;
        QVERIFY(channel.Listen());
        connect(&channel, &InstanceChannel::PathsReceived, dlg.get(), &CTomewrightDlg::AddPaths);

        QProcess second;
        second.setWorkingDirectory(books.Path());  // relative paths are the caller's
        second.start(QStringLiteral(TOMEWRIGHT_BIN), {"loose.mobi", "typo.mobi", books.Path() + "/shelf"});
        QVERIFY(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // A name that leads nowhere is reported where it was typed, and never listed.
        QVERIFY(QString::fromUtf8(second.readAllStandardError())
                    .contains("tomewright: " + books.Path() + "/typo.mobi: No such file or directory\n"));
        QVERIFY(WaitFor([&] { return RowCount(*dlg) == 3; }));
        QCOMPARE(Column(*dlg, 1), (QStringList{"loose.mobi", "a.mobi", "b.mobi"}));
        QCOMPARE(Column(*dlg, 3), (QStringList{books.Path(), books.Path() + "/shelf", books.Path() + "/shelf/deeper"}));
    }

    // Another program on the socket may name files that do not exist: they are not handed
    // on, and a message of nothing but such names is not handed on at all.
    void namesThatLeadNowhereAreNotHandedOn() {
        BookFolder books;
        books.Write("real.mobi");
        const QString path = books.Path() + "/instance";
        InstanceChannel channel(path);
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &InstanceChannel::PathsReceived);
        for (const QStringList& sent :
             {QStringList{"/nowhere/typo.mobi"}, QStringList{books.Path() + "/real.mobi", "/nowhere/typo.mobi"}}) {
            QLocalSocket sender;
            sender.connectToServer(path);
            QVERIFY(sender.waitForConnected(1000));
            sender.write(InstanceChannel::Encode(sent));
            QVERIFY(WaitFor([&] { return sender.state() == QLocalSocket::UnconnectedState; }, 5000));
        }
        QVERIFY(WaitFor([&] { return received.count() == 1; }));
        QCOMPARE(received.front().front().toStringList(), QStringList{books.Path() + "/real.mobi"});
    }

    void onlyOneChannelListensAndALeftOverSocketIsReplaced() {
        BookFolder folder;
        const QString path = folder.Path() + "/instance";
        {
            QFile leftOver(path);  // what a program that crashed leaves behind
            QVERIFY(leftOver.open(QIODevice::WriteOnly));
        }
        InstanceChannel first(path);
        QVERIFY(first.Listen());
        InstanceChannel second(path);
        QVERIFY(!second.Listen());
    }

    // Another program setting up its channel holds the lock: this one does not remove its
    // socket meanwhile, and gives up rather than wait for ever.
    void listeningWaitsItsTurn() {
        BookFolder folder;
        const QString path = folder.Path() + "/instance";
        QLockFile other(path + ".lock");
        QVERIFY(other.tryLock(0));
        constexpr int kWaitMs = 200;
        InstanceChannel channel(path, nullptr, InstanceChannel::kDefaultIdleMs, kWaitMs);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!channel.Listen());
        QVERIFY2(waited.elapsed() >= kWaitMs, qPrintable(QString::number(waited.elapsed())));
        other.unlock();
        QVERIFY(channel.Listen());
    }

    // Senders that never finish are dropped: one that announces more than a message may
    // hold at once, and those that together hold too much.
    void unfinishedMessagesAreDropped() {
        BookFolder folder;
        const QString path = folder.Path() + "/instance";
        InstanceChannel channel(path);
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &InstanceChannel::PathsReceived);
        std::vector<std::unique_ptr<QLocalSocket>> senders;
        auto send = [&](quint32 announced, qint64 bytes) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(path);
            QVERIFY(socket->waitForConnected(1000));
            QByteArray head;
            QDataStream(&head, QIODevice::WriteOnly) << announced;
            socket->write(head + QByteArray(bytes, 'x'));
            senders.push_back(std::move(socket));
        };
        send(2u * 1024 * 1024, 1000);  // over the 1 MB a message may take
        QVERIFY(WaitFor([&] { return senders[0]->state() == QLocalSocket::UnconnectedState; }, 5000));
        // Each under the bound, all but the last byte; together far more than the window keeps.
        const int kSenders = 20;
        for (int i = 0; i < kSenders; ++i) send(1000 * 1000, 1000 * 1000 - 1);
        auto dropped = [&] {
            int count = 0;
            for (auto& s : senders) {
                s->waitForBytesWritten(0);
                count += s->state() == QLocalSocket::UnconnectedState;
            }
            return count;
        };
        QVERIFY2(WaitFor([&] { return dropped() >= kSenders - 4; }, 10000), qPrintable(QString::number(dropped())));
        QCOMPARE(received.count(), 0);
        QVERIFY(HonestMessageArrives(path, received));
    }

    // A sender that goes quiet in the middle of its message is dropped once it has sent nothing
    // for the idle time (here 300 ms), not before; one that goes on sending is kept meanwhile.
    void idleConnectionIsDropped() {
        constexpr int kIdleMs = 300;
        BookFolder folder;
        const QString path = folder.Path() + "/instance";
        InstanceChannel channel(path, nullptr, kIdleMs);
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &InstanceChannel::PathsReceived);
        const QByteArray message = InstanceChannel::Encode({QCoreApplication::applicationFilePath()});
        QLocalSocket quiet, busy;
        quiet.connectToServer(path);
        busy.connectToServer(path);
        QVERIFY(quiet.waitForConnected(1000));
        QVERIFY(busy.waitForConnected(1000));
        QElapsedTimer sinceLastByte;
        quiet.write(message.chopped(1));
        quiet.flush();
        sinceLastByte.start();
        // The busy sender writes a byte whenever half the idle time has gone by, until the quiet one is dropped.
        QElapsedTimer sinceBusyWrote;
        sinceBusyWrote.start();
        int written = 0;
        QVERIFY(WaitFor(
            [&] {
                if (sinceBusyWrote.elapsed() >= kIdleMs / 2 && written < message.size() - 1) {
                    busy.write(message.mid(written++, 1));
                    busy.flush();
                    sinceBusyWrote.restart();
                }
                return quiet.state() == QLocalSocket::UnconnectedState;
            },
            10000));
        QVERIFY2(sinceLastByte.elapsed() >= kIdleMs, qPrintable(QString::number(sinceLastByte.elapsed())));
        QCOMPARE(busy.state(), QLocalSocket::ConnectedState);
        // The busy sender's message, finished now, still arrives.
        busy.write(message.mid(written));
        busy.flush();
        QVERIFY(WaitFor([&] { return received.count() == 1; }, 5000));
    }

    // Sixteen local programs that each send a byte now and then hold every slot of the
    // channel; a real second start still hands its books over: the sender heard from least
    // lately makes room.
    void slowSendersDoNotKeepASecondStartOut() {
        BookFolder books;
        books.Write("handed.mobi");
        auto dlg = OpenMainWindow();
        InstanceChannel channel;
        QVERIFY(channel.Listen());
        connect(&channel, &InstanceChannel::PathsReceived, dlg.get(), &CTomewrightDlg::AddPaths);
        std::vector<std::unique_ptr<QLocalSocket>> slow;
        const QByteArray message = InstanceChannel::Encode({"/books/a.mobi"});
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(InstanceChannel::DefaultSocketPath());
            QVERIFY(socket->waitForConnected(1000));
            socket->write(message.left(1));
            QVERIFY(socket->waitForBytesWritten(1000));
            slow.push_back(std::move(socket));
        }
        // Each sends one more byte of its never-ending message now and then, well within
        // the time the channel waits for a quiet sender.
        int sent = 1;
        QTimer drip;
        connect(&drip, &QTimer::timeout, this, [&] {
            if (sent + 1 >= message.size()) return;
            for (auto& socket : slow) {
                if (socket->state() == QLocalSocket::ConnectedState) socket->write(message.mid(sent, 1));
            }
            ++sent;
        });
        drip.start(1000);
        QVERIFY(WaitFor([&] { return sent >= 2; }));

        QProcess second;
        second.setWorkingDirectory(books.Path());
        second.start(QStringLiteral(TOMEWRIGHT_BIN), {"handed.mobi"});
        const bool ended = WaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000);
        if (!ended) second.kill();  // it opened a window of its own
        QVERIFY(ended);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(WaitFor([&] { return RowCount(*dlg) == 1; }));
        QCOMPARE(Column(*dlg, 1), QStringList{"handed.mobi"});
        // One sender made room; the others still hold their slots.
        int connected = 0;
        for (auto& socket : slow) connected += socket->state() == QLocalSocket::ConnectedState;
        QVERIFY2(connected >= 14, qPrintable(QString::number(connected)));
        drip.stop();
    }

    void decodingTakesOnlyAbsolutePaths_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<InstanceChannel::Message>("result");
        QTest::addColumn<QStringList>("paths");
        using Message = InstanceChannel::Message;
        const QByteArray good = InstanceChannel::Encode({"/books/a.mobi", "relative.mobi", "/books/../b.mobi"});
        QTest::newRow("absolute ones, cleaned") << good << Message::Complete << QStringList{"/books/a.mobi", "/b.mobi"};
        QTest::newRow("cut short") << good.left(good.size() - 3) << Message::Incomplete << QStringList{};
        QTest::newRow("no length yet") << good.left(2) << Message::Incomplete << QStringList{};
        QByteArray huge;
        QDataStream(&huge, QIODevice::WriteOnly) << quint32(0x7fffffff);
        QTest::newRow("announces too much") << huge << Message::Bad << QStringList{};
        QByteArray garbage;
        QDataStream(&garbage, QIODevice::WriteOnly) << quint32(4);
        garbage.append("\xff\xff\xff\x7f", 4);  // a list of two billion strings, then nothing
        QTest::newRow("malformed") << garbage << Message::Bad << QStringList{};
    }
    void decodingTakesOnlyAbsolutePaths() {
        QFETCH(QByteArray, message);
        QFETCH(InstanceChannel::Message, result);
        QFETCH(QStringList, paths);
        QBuffer buffer(&message);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream in(&buffer);
        QStringList decoded;
        QCOMPARE(InstanceChannel::Read(in, decoded), result);
        QCOMPARE(decoded, paths);
    }

    // A message that arrives a byte at a time is read once, when its last byte is there.
    void messageInPiecesIsReadWhenComplete() {
        const QByteArray message = InstanceChannel::Encode({"/books/a.mobi", "/books/b.mobi"});
        QByteArray arrived;
        QBuffer buffer(&arrived);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream in(&buffer);
        QStringList decoded;
        for (const char byte : message.chopped(1)) {
            arrived.append(byte);
            QCOMPARE(InstanceChannel::Read(in, decoded), InstanceChannel::Message::Incomplete);
        }
        arrived.append(message.back());
        QCOMPARE(InstanceChannel::Read(in, decoded), InstanceChannel::Message::Complete);
        QCOMPARE(decoded, (QStringList{"/books/a.mobi", "/books/b.mobi"}));
        QCOMPARE(buffer.bytesAvailable(), 0);
    }

    void garbageOnTheSocketIsDroppedAndTheChannelGoesOn() {
        BookFolder folder;
        const QString path = folder.Path() + "/instance";
        InstanceChannel channel(path);
        QVERIFY(channel.Listen());
        QSignalSpy received(&channel, &InstanceChannel::PathsReceived);
        QLocalSocket rogue;
        rogue.connectToServer(path);
        QVERIFY(rogue.waitForConnected(1000));
        QByteArray huge;
        QDataStream(&huge, QIODevice::WriteOnly) << quint32(0x7fffffff);
        rogue.write(huge + QByteArray(64, 'x'));
        rogue.flush();
        QVERIFY(WaitFor([&] { return rogue.state() == QLocalSocket::UnconnectedState; }, 5000));
        QCOMPARE(received.count(), 0);
        QVERIFY(HonestMessageArrives(path, received));
        QCOMPARE(received.front().front().toStringList(), QStringList{QCoreApplication::applicationFilePath()});
    }
};

std::unique_ptr<QObject> MakeInstanceTest() { return std::make_unique<InstanceTest>(); }

#include "InstanceTest.moc"
