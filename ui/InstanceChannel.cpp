// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/InstanceChannel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

namespace {
// Far above any real command line (a few thousand paths).
constexpr quint32 kMaxMessageBytes = 1024u * 1024;
// What all open connections together may hold before their messages are complete, and how
// many may be open at once: a sender that never finishes cannot make the window grow.
constexpr qint64 kMaxPendingBytes = 4 * qint64(kMaxMessageBytes);
constexpr int kMaxConnections = 16;
constexpr char kTaken = '1';
}  // namespace

InstanceChannel::InstanceChannel(const QString& socketPath, QObject* parent, int idleMs, int listenWaitMs)
    : QObject(parent),
      m_socketPath(socketPath.isEmpty() ? DefaultSocketPath() : socketPath),
      m_idleMs(idleMs),
      m_listenWaitMs(listenWaitMs) {}

InstanceChannel::~InstanceChannel() {
    // The connections go with the server, while the list they leave is still there.
    delete m_pServer;
}

QString InstanceChannel::DefaultSocketPath() {
    // Qt makes sure the runtime folder belongs to the user and has mode 0700.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return QString();
    const QString folder = runtime + QStringLiteral("/tomewright");
    if (!QDir().mkpath(folder)) return QString();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder + QStringLiteral("/instance");
}

QByteArray InstanceChannel::Encode(const QStringList& paths) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << paths;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << payload;  // its length, then its bytes
    return message;
}

InstanceChannel::Message InstanceChannel::Read(QDataStream& in, QStringList& paths) {
    in.startTransaction();
    quint32 length = 0;
    in >> length;
    // Refused on its announced length, before a byte of it is stored.
    if (in.status() == QDataStream::Ok && length > kMaxMessageBytes) {
        in.abortTransaction();
        return Message::Bad;
    }
    // Nothing is set aside for a message that has not fully arrived.
    if (in.status() != QDataStream::Ok || (in.device() && in.device()->bytesAvailable() < qint64(length))) {
        in.rollbackTransaction();
        return Message::Incomplete;
    }
    QByteArray payload(length, Qt::Uninitialized);
    in.readRawData(payload.data(), static_cast<int>(length));
    // Not all there yet: the transaction rolls back and the next call starts over.
    if (!in.commitTransaction()) return Message::Incomplete;
    QDataStream list(payload);
    list.setVersion(QDataStream::Qt_6_0);
    QStringList decoded;
    list >> decoded;
    if (list.status() != QDataStream::Ok) return Message::Bad;
    // Only absolute paths: a relative one would be taken against the wrong folder.
    paths.clear();
    for (const QString& path : decoded) {
        if (QDir::isAbsolutePath(path) && !path.contains(QChar(0))) paths << QDir::cleanPath(path);
    }
    return Message::Complete;
}

bool InstanceChannel::SendToRunning(const QStringList& paths, int timeoutMs) {
    if (m_socketPath.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(Encode(paths));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The running window answers once it has the list.
    if (socket.bytesAvailable() < 1 && !socket.waitForReadyRead(timeoutMs)) return false;
    return socket.read(1) == QByteArray(1, kTaken);
}

bool InstanceChannel::Listen() {
    if (m_socketPath.isEmpty()) return false;
    // Listening replaces whatever is at the path, so look first whether a program
    // answers there. A socket left behind by one that ended without closing it can go.
    // Two programs starting together take turns, or each could remove the other's socket.
    QLockFile turn(m_socketPath + QStringLiteral(".lock"));
    if (!turn.tryLock(m_listenWaitMs)) return false;
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(500)) return false;
    QLocalServer::removeServer(m_socketPath);
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(m_socketPath)) return false;
    connect(m_pServer, &QLocalServer::newConnection, this, &InstanceChannel::OnNewConnection);
    return true;
}

void InstanceChannel::OnNewConnection() {
    if (!m_clock.isValid()) m_clock.start();
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        // Every slot taken: the connection that has been silent longest makes room. A real
        // sender writes its whole list at once, so slow senders cannot keep one out.
        if (m_connections.size() >= static_cast<size_t>(kMaxConnections)) {
            const auto quietest = std::min_element(
                m_connections.begin(), m_connections.end(),
                [](const Connection& a, const Connection& b) { return a.lastHeardMs < b.lastHeardMs; });
            Drop(quietest->socket);
        }
        m_connections.push_back({socket, m_clock.elapsed()});
        connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The socket reads no more than one message can be; what a sender writes beyond it
        // waits in the system, not here.
        socket->setReadBufferSize(sizeof(quint32) + kMaxMessageBytes);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [this, socket] { Drop(socket); });
        idle->start(m_idleMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start(m_idleMs);
            for (Connection& connection : m_connections) {
                if (connection.socket == socket) connection.lastHeardMs = m_clock.elapsed();
            }
            OnReadyRead(socket);
        });
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

qint64 InstanceChannel::PendingBytes() const {
    qint64 total = 0;
    for (const QLocalSocket* socket : m_pServer->findChildren<QLocalSocket*>()) total += socket->bytesAvailable();
    return total;
}

void InstanceChannel::Drop(QLocalSocket* socket) {
    Forget(socket);
    socket->abort();
    socket->deleteLater();
}

void InstanceChannel::Forget(QLocalSocket* socket) {
    std::erase_if(m_connections, [socket](const Connection& connection) { return connection.socket == socket; });
}

void InstanceChannel::OnReadyRead(QLocalSocket* socket) {
    QDataStream in(socket);
    QStringList paths;
    const Message message = Read(in, paths);
    if (message == Message::Bad || (message == Message::Incomplete && PendingBytes() > kMaxPendingBytes)) {
        Drop(socket);
        return;
    }
    if (message != Message::Complete) return;
    socket->write(QByteArray(1, kTaken));
    socket->flush();
    socket->disconnectFromServer();
    // The sender reports names that lead nowhere on its own terminal; one that sends them
    // anyway (another program on the socket) does not get them listed as rows that can only fail.
    paths.removeIf([](const QString& path) { return !QFileInfo::exists(path); });
    if (!paths.isEmpty()) emit PathsReceived(paths);
}

QStringList AbsolutePaths(const QStringList& arguments, const QString& folder) {
    QStringList paths;
    const QDir base(folder);
    for (const QString& argument : arguments) {
        if (!argument.isEmpty()) paths << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return paths;
}
