#pragma once

#include "core/workflow/BaseState.h"

// The run's last step; it only ends the run.
class CleanupState : public BaseState
{
    Q_OBJECT

public:
    using BaseState::BaseState;

public slots:
    void process() override;
};
