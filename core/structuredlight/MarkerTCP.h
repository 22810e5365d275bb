#pragma once

#include <QString>

// Switches the markers by sending a fixed text over TCP.
class MarkerTCP
{
public:
    MarkerTCP();
    // False when no connection comes; otherwise the text is sent and the switch settles for duration.
    bool switchOn();
    bool switchOff();

    QString onText;
    QString offText;
    QString host;
    quint16 port;
    int duration; // ms
    bool addEndline; // CR LF after the text

private:
    bool send(const QString& text);
};
