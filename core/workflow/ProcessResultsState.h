#pragma once

#include "core/workflow/BaseState.h"

// Runs the result script, if any, without a shell; its exit code does not count, a program that does
// not start or crashes fails the step.
class ProcessResultsState : public BaseState
{
    Q_OBJECT

public:
    using BaseState::BaseState;

public slots:
    void process() override;
};
