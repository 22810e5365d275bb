#pragma once

#include <QString>

// An Aviosys IP power switch whose outlet feeds the markers, switched by HTTP GET with basic
// authentication.
class Aviosys
{
public:
    Aviosys();
    // False for an empty host, a rejected host, a failed request or a refusal; else settles.
    bool switchOn();
    bool switchOff();

    QString user;
    QString password; // never written to a log or the project file
    QString host;
    int port;
    int duration; // ms

private:
    bool send(bool on);
};
