// The conversion error of the text helpers: a text that is not the number or
// the hexadecimal byte it should be. Its message is a resource text.
#pragma once

#include <stdexcept>

namespace orlo::common {

class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace orlo::common
