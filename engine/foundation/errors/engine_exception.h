// The engine's one exception. Every message ends in " - Native error: " and the raising
// site's own code; the text is complete once constructed. Construction never fails because
// of its arguments: a format that does not fit its arguments yields the format itself
// followed by " Arguments are invalid!" instead of a second exception.
#pragma once

#include <fmt/printf.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlo::engine {

class EZEMException : public std::runtime_error {
  public:
    // A fixed message; the code is written with at least five digits, zero-padded
    // (2011 -> "02011", -7 -> "-00007").
    EZEMException(std::int32_t nativeError, std::string_view msg);

    // A printf-like message ("%d" for 32- and 64-bit integers, "%s" for texts). The
    // arguments are type-checked against their placeholders; the code is right-aligned in
    // five characters (2011 -> " 2011").
    template <typename... Args>
    static EZEMException CreateFmt(std::int32_t nativeError, std::string_view format,
                                   const Args&... args) {
        return FromFormat(nativeError, format, fmt::make_printf_args(args...));
    }

    std::int32_t NativeError() const noexcept { return nativeError_; }

  private:
    struct Formatted {};
    EZEMException(std::int32_t nativeError, const std::string& message, Formatted);
    static EZEMException FromFormat(std::int32_t nativeError, std::string_view format,
                                    fmt::printf_args args);

    std::int32_t nativeError_;
};

}  // namespace orlo::engine
