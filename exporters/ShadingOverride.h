#pragma once

#include "core/project/SorelProject.h"

#include <cmath>

// Puts the project's shading gamma and black level back as they were when it was made, also when a
// blend generator threw, before anything else may read or save the project. Only values that differ
// are set, so a project that ends as it began is not marked modified.
class ShadingRestore
{
public:
    explicit ShadingRestore(SorelProject& project_)
        : project(project_)
        , gamma(project_.getGamma())
        , blackLevel(project_.getBlackLevel())
    {
    }
    ~ShadingRestore()
    {
        if (project.getGamma() != gamma)
            project.setGamma(gamma);
        if (project.getBlackLevel() != blackLevel)
            project.setBlackLevel(blackLevel);
    }
    ShadingRestore(const ShadingRestore&) = delete;
    ShadingRestore& operator=(const ShadingRestore&) = delete;

protected:
    SorelProject& project;
    const double gamma;
    const double blackLevel;
};

// The project's shading gamma at 1 (and, on request, its black level lifted by the gamma) as a blend
// generator needs them for a linear mask, until the override ends.
class ShadingOverride : private ShadingRestore
{
public:
    ShadingOverride(SorelProject& project_, bool withBlackLevel)
        : ShadingRestore(project_)
    {
        if (gamma != 1.0)
            project.setGamma(1.0);
        if (withBlackLevel) {
            const double lifted = std::pow(blackLevel, gamma);
            if (lifted != blackLevel)
                project.setBlackLevel(lifted);
        }
    }
};
