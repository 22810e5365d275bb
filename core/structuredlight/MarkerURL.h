#pragma once

#include <QString>

// Switches the markers by fetching a configured http or https URL.
class MarkerURL
{
public:
    MarkerURL();
    // False for an empty or unusable URL, a failed request or a refusal; else settles.
    bool switchOn();
    bool switchOff();

    QString onUrl;
    QString offUrl;
    int duration; // ms

private:
    bool fetch(const QString& url);
};
