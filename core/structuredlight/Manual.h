#pragma once

// The operator switches the markers by hand when asked to.
class Manual
{
public:
    // True when the operator confirms with OK.
    bool switchOn();
    bool switchOff();
};
