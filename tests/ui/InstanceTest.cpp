// One window per user: a second start hands its books to the running window through the
// private local socket, and the channel takes nothing but a list of absolute paths.
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

#include "TestSupport.h"
#include "ui/InstanceChannel.h"
#include "ui/JobTableModel.h"

class InstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init() { ForgetSettings(); }

    void socketLivesInAPrivateFolder() {
        const QString path = InstanceChannel::DefaultSocketPath();
        QVERIFY(path.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"));
        InstanceChannel channel;
        QVERIFY(channel.Listen());
        struct stat folder {}, socket {};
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

        QLocalSocket honest;
        honest.connectToServer(path);
        QVERIFY(honest.waitForConnected(1000));
        honest.write(InstanceChannel::Encode({"/books/a.mobi"}));
        QVERIFY(WaitFor([&] { return received.count() == 1; }, 5000));
        QCOMPARE(received.front().front().toStringList(), QStringList{"/books/a.mobi"});
    }
};

std::unique_ptr<QObject> MakeInstanceTest() { return std::make_unique<InstanceTest>(); }

#include "InstanceTest.moc"
