#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace cdk {

// One running desktop program per user and program file: the first instance listens on a local
// socket in the user's runtime folder, named "PREVINST:" and the program's name (Cdkorv for a file
// named CDKorv) with the user id; a later start hands its arguments over and ends.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class HandOver { NoneRunning, Done, NoAnswer };

    // The socket's full path for a program file.
    static QString serverName(const QString &programFilePath);
    // Hands `arguments` (folders made absolute by the caller) to the running first instance and
    // waits until it confirmed them. Needs no application object, so a second start stays cheap.
    static HandOver handOver(const QString &programFilePath, const QStringList &arguments);

    explicit SingleInstance(QObject *parent = nullptr);
    // Becomes the first instance: listens, taking over a socket left behind by a program that
    // crashed. False when the socket cannot be had.
    bool listen(const QString &programFilePath);

signals:
    // A later start handed these arguments over; the window comes forward and acts on them.
    void handedOver(const QStringList &arguments);

private:
    void accept();

    QLocalServer *m_server;
};

} // namespace cdk
