#pragma once

#include <QString>

// Switches the markers by running a program: each command setting names one program or script file,
// which may contain blanks, and carries no arguments. No shell sees it.
class MarkerBatch
{
public:
    MarkerBatch();
    // False for an empty setting or a program that cannot start; else settles for duration.
    bool switchOn();
    bool switchOff();

    QString onCommand;
    QString offCommand;
    int duration; // ms

private:
    bool run(const QString& program);
};
