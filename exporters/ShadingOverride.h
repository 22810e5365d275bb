#pragma once

#include "core/project/SorelProject.h"

#include <cmath>

// The project's shading gamma (and, on request, its black level lifted by the gamma) as a blend
// generator needs them for a linear mask, put back when the override ends, also when the generator
// threw, before anything else may read or save the project. Only values that differ are set, so a
// project already at gamma 1 is not marked modified.
class ShadingOverride
{
public:
    ShadingOverride(SorelProject& project, bool withBlackLevel)
        : project(project)
        , gamma(project.getGamma())
        , blackLevel(project.getBlackLevel())
    {
        if (gamma != 1.0)
            project.setGamma(1.0);
        if (withBlackLevel) {
            const double lifted = std::pow(blackLevel, gamma);
            if (lifted != blackLevel)
                project.setBlackLevel(lifted);
        }
    }
    ~ShadingOverride()
    {
        if (project.getGamma() != gamma)
            project.setGamma(gamma);
        if (project.getBlackLevel() != blackLevel)
            project.setBlackLevel(blackLevel);
    }
    ShadingOverride(const ShadingOverride&) = delete;
    ShadingOverride& operator=(const ShadingOverride&) = delete;

private:
    SorelProject& project;
    const double gamma;
    const double blackLevel;
};
