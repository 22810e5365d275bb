#pragma once

#include "core/workflow/BaseState.h"

// Turns the camera to the position (outside simulation) and finds its pose there; a failed turn
// fails the step without finding.
class PosFinderState : public BaseState
{
    Q_OBJECT

public:
    PosFinderState(CSorelKestrelImpl* worker, int position);

    int positionNumber;
    bool rotationError = false;

public slots:
    void process() override;

protected:
    void onEntry(QEvent* event) override;
};
