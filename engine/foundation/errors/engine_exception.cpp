/*
 * Builds the complete message text before the base class is constructed, either from fixed text or
 * from a printf-like format, and both paths end in one private constructor that stores it
 * unchanged.
 */
#include "engine/foundation/errors/engine_exception.h"

#include <exception>

namespace orlo::engine {

namespace {

constexpr std::string_view kNativeErrorSeparator = " - Native error: ";

}  // namespace

EZEMException::EZEMException(std::int32_t nativeError, std::string_view msg)
    : EZEMException(
          nativeError,
          std::string(msg) + std::string(kNativeErrorSeparator) + fmt::sprintf("%.5d", nativeError),
          Formatted{}) {}

// The tag keeps finished text away from the public constructor, which would append the suffix a
// second time.
EZEMException::EZEMException(std::int32_t nativeError, const std::string& message, Formatted)
    : std::runtime_error(message), nativeError_(nativeError) {}

EZEMException EZEMException::FromFormat(std::int32_t nativeError, std::string_view format,
                                        fmt::printf_args args) {
    std::string text;
    try {
        text = fmt::vsprintf(fmt::string_view(format.data(), format.size()), args);
    } catch (const std::exception&) {
        // Too few arguments, or one whose type does not fit its placeholder.
        text = std::string(format) + " Arguments are invalid!";
    }
    // Added after the try block, so the fallback text carries the code too: "%d" without arguments
    // and code 2011 give "%d Arguments are invalid! - Native error:  2011".
    text += kNativeErrorSeparator;
    text += fmt::sprintf("%5d", nativeError);
    return EZEMException(nativeError, text, Formatted{});
}

}  // namespace orlo::engine
