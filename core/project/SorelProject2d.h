#pragma once

#include "core/project/SorelProject.h"

// The 2D program's project: the shared model under a meta-object of its own, so the program's tools
// can tell it apart; it adds no state and no behaviour.
class SorelProject2d : public SorelProject
{
    Q_OBJECT

public:
    explicit SorelProject2d(QObject* parent = nullptr);
};
