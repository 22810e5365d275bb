#pragma once

#include "Fadeout.h"

#include <memory>
#include <vector>

// The product of its shapes, in list order; 1 for an empty list. Built empty and filled by its owner;
// stores nothing in XML. Null entries count as 1.
class CombinedFadeout : public Fadeout
{
public:
    double fadeAt(const amath::Avec2<double>& p) const override;

    std::vector<std::shared_ptr<Fadeout>> factors;
};
