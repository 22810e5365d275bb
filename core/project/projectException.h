#pragma once

#include <exception>
#include <string>

// Thrown while a program's own sections of the project file are read; the project model's load catches
// it, logs what() and fails.
class projectException : public std::exception
{
public:
    explicit projectException(std::string message);
    const char* what() const noexcept override;

private:
    std::string message;
};
