#pragma once

#include "core/output/RemoteProjectorFactory.h"

#include <utility>

// Puts a creator into one output class's slot for the length of a scope and restores the slot
// afterwards, so that a failing test leaves no recording output behind for the next one.
class ScopedCreator
{
public:
    ScopedCreator(RemoteProjectorFactory::OutputClass outputClass, RemoteProjectorFactory::Creator creator)
        : outputClass(outputClass)
        , previous(RemoteProjectorFactory::setCreator(outputClass, std::move(creator)))
    {
    }
    ~ScopedCreator() { RemoteProjectorFactory::setCreator(outputClass, std::move(previous)); }
    ScopedCreator(const ScopedCreator&) = delete;
    ScopedCreator& operator=(const ScopedCreator&) = delete;

private:
    RemoteProjectorFactory::OutputClass outputClass;
    RemoteProjectorFactory::Creator previous;
};
