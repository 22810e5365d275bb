#pragma once

#include <exception>
#include <string>

namespace GenICam {

// What every call of the camera SDK throws: unbound or missing parameters, removed devices, failed grabs
// handed to a converter, short buffers, scripted faults.
class GenericException : public std::exception
{
public:
    explicit GenericException(std::string description);
    const char* GetDescription() const noexcept;
    const char* what() const noexcept override;

private:
    std::string description;
};

} // namespace GenICam
