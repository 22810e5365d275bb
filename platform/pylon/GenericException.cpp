/*
 * Owns the description and returns it from both accessors; the pointers stay valid only as long as
 * the exception object does.
 */
#include "GenericException.h"

namespace GenICam {

GenericException::GenericException(std::string description)
    : description(std::move(description))
{
}

const char* GenericException::GetDescription() const noexcept
{
    return description.c_str();
}

const char* GenericException::what() const noexcept
{
    return description.c_str();
}

} // namespace GenICam
