#pragma once

#include <QString>

#include <vector>

// A NetIO power strip whose plugs feed the markers, switched by text commands over TCP.
class NetIo
{
public:
    NetIo();
    // False when no connection comes; the replies are not judged. Settles for duration otherwise.
    bool switchOn();
    bool switchOff();

    QString user;
    QString password; // never written to a log or the project file
    QString host;
    quint16 port;
    int duration; // ms
    std::vector<bool> usePlugs; // flag k belongs to plug k + 1; the first four are used
    int numberOfPlugs; // stored only

private:
    bool send(bool on);
};
