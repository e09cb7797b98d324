// EDatabaseError: misuse of a data-access component (wrong state, missing name). Its message
// is the component's name, ": " and the text when the component has a name, else the text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orlo::engine {

class TComponent;

class EDatabaseError : public std::runtime_error {
  public:
    explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The framework's conversion error: a text that is not the number it should be.
class EConvertError : public std::runtime_error {
  public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Raises EDatabaseError with the component's name in front when it has one.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);

}  // namespace orlo::engine
