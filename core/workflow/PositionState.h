#pragma once

#include "core/workflow/BaseState.h"

// Runs the capture command named by its command on one camera position.
class PositionState : public BaseState
{
    Q_OBJECT

public:
    PositionState(CSorelKestrelImpl* worker, int position);

    int positionNumber;

public slots:
    void process() override;
};
