/*
 * Owns the error text that what() exposes.
 */
#include "projectException.h"

#include <utility>

projectException::projectException(std::string text)
    : message(std::move(text))
{
}

const char* projectException::what() const noexcept
{
    // Dangles once this exception is destroyed.
    return message.c_str();
}
