#pragma once
#include <stdexcept>
#include <string>

namespace base {

// Every failure the program's lower layers report: a damaged or refused file,
// a refused write, a bad value. The message names the file, and the table or
// page where that is known, so that a user can act on it. The engine's own
// errors are this type (jet::JetError) and derive from it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace base
