#include "app/SingleInstance.h"

#include "platform/Process.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace cdk {

namespace {

constexpr int kAnswerTimeoutMs = 2000;
constexpr char kAccepted = '1';

// The name a program file had as its default title: cut at its first '.', the first letter kept
// as it is, the others in lower case (CDKorv.bin gives Cdkorv, cdkorv stays cdkorv).
QString instanceName(const QString &programFilePath)
{
    QString name = QFileInfo(programFilePath).fileName().section(QLatin1Char('.'), 0, 0);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

} // namespace

QString SingleInstance::serverName(const QString &programFilePath)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(folder) || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return folder + QLatin1String("/PREVINST:") + instanceName(programFilePath) + QLatin1Char('-') +
           QString::number(platform::CurrentUserId());
}

SingleInstance::HandOver SingleInstance::handOver(const QString &programFilePath, const QStringList &arguments)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(programFilePath));
    if (!socket.waitForConnected(kAnswerTimeoutMs))
        return HandOver::NoneRunning;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << arguments;
    socket.write(message);
    socket.flush();
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs))
            return HandOver::NoAnswer;
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == kAccepted ? HandOver::Done : HandOver::NoAnswer;
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

bool SingleInstance::listen(const QString &programFilePath)
{
    const QString name = serverName(programFilePath);
    if (m_server->listen(name))
        return true;
    // Nobody answered on it (the caller asked first), so it is the leftover of a crash.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.startTransaction();
            QStringList arguments;
            in >> arguments;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            socket->putChar(kAccepted);
            socket->flush();
            socket->disconnectFromServer();
            emit handedOver(arguments);
        });
    }
}

} // namespace cdk
