#pragma once

#include "core/workflow/BaseState.h"

// Blanks every projector that has a capture object: black twice, then one buffer swap per output.
class PreparationState : public BaseState
{
    Q_OBJECT

public:
    using BaseState::BaseState;

public slots:
    void process() override;
};
