#include "ui/InstanceChannel.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
constexpr quint32 kMaxMessageBytes = 16u * 1024 * 1024;  // far above any real command line
constexpr char kTaken = '1';
}  // namespace

InstanceChannel::InstanceChannel(const QString& socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? DefaultSocketPath() : socketPath) {}

InstanceChannel::~InstanceChannel() = default;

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
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void InstanceChannel::OnReadyRead(QLocalSocket* socket) {
    QDataStream in(socket);
    QStringList paths;
    const Message message = Read(in, paths);
    if (message == Message::Bad) socket->abort();
    if (message != Message::Complete) return;
    socket->write(QByteArray(1, kTaken));
    socket->flush();
    socket->disconnectFromServer();
    emit PathsReceived(paths);
}

QStringList AbsolutePaths(const QStringList& arguments, const QString& folder) {
    QStringList paths;
    const QDir base(folder);
    for (const QString& argument : arguments) {
        if (!argument.isEmpty()) paths << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return paths;
}
