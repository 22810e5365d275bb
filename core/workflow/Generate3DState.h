#pragma once

#include "core/workflow/BaseState.h"

// Computes the 3D data ("generate3d") or recomputes a Tarvik project ("calculateTarvik"); fails
// with the computation's own error text.
class Generate3DState : public BaseState
{
    Q_OBJECT

public:
    using BaseState::BaseState;

public slots:
    void process() override;
};
