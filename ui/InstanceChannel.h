// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window per user: a second start hands the books named on its command line to the
// window that is already open, through a local socket in the user's private runtime
// folder (no other user can reach it). What arrives is a list of paths, nothing more.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

class QDataStream;
class QLocalServer;
class QLocalSocket;

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    // A connection that sends nothing for this long is dropped.
    static constexpr int kDefaultIdleMs = 5000;
    // How long a starting program waits for another one that is setting up its channel.
    static constexpr int kDefaultListenWaitMs = 5000;

    // socketPath empty: the per-user default, DefaultSocketPath(). idleMs: how long a
    // connection may send nothing before it is dropped; listenWaitMs: how long Listen() waits
    // for its turn.
    explicit InstanceChannel(const QString& socketPath = QString(), QObject* parent = nullptr,
                             int idleMs = kDefaultIdleMs, int listenWaitMs = kDefaultListenWaitMs);
    ~InstanceChannel() override;

    // <runtime folder>/tomewright/instance, the folder created with mode 0700; empty when
    // the user has no runtime folder.
    static QString DefaultSocketPath();

    // Hands paths to the window of a running program; true when it took them.
    bool SendToRunning(const QStringList& paths, int timeoutMs = 3000);
    // Becomes the channel of the running program; false when another one is listening (or
    // is setting up its channel for longer than a few seconds). Only one program at a time
    // looks, removes a left-over socket and listens.
    bool Listen();
    QString SocketPath() const { return m_socketPath; }

    // Encoding of a list of paths on the socket: its length, then the list.
    static QByteArray Encode(const QStringList& paths);
    // What a reader made of the bytes that have arrived. A message that is too long or
    // malformed is Bad.
    enum class Message { Complete, Incomplete, Bad };
    // Reads one message from in, taking only the absolute paths; an incomplete one is left
    // unread until more has arrived, and nothing is allocated for it.
    static Message Read(QDataStream& in, QStringList& paths);

signals:
    // Only paths that exist, and only when at least one does.
    void PathsReceived(const QStringList& paths);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    // Closes a connection and frees what it holds; its slot is free at once.
    void Drop(QLocalSocket* socket);
    void Forget(QLocalSocket* socket);
    // What the open connections hold of messages not yet complete.
    qint64 PendingBytes() const;

    QString m_socketPath;
    int m_idleMs = kDefaultIdleMs;
    int m_listenWaitMs = kDefaultListenWaitMs;
    QLocalServer* m_pServer = nullptr;
    // The open connections, each with when it last sent something (or connected).
    struct Connection {
        QLocalSocket* socket;
        qint64 lastHeardMs;
    };
    std::vector<Connection> m_connections;
    QElapsedTimer m_clock;
};

// Absolute, clean forms of the paths named on a command line, taken against folder.
QStringList AbsolutePaths(const QStringList& arguments, const QString& folder);
