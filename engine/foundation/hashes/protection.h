// Base of every hash and cipher: a reference-counted protection that may forward
// each processing step to a chained protection. Invariant: a chain never holds
// the same object twice (SetChained refuses a cycle), so forwarding terminates.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlo::engine {

enum TProtectionAction : std::uint8_t {
    ActionEncrypt = 0,
    ActionDecrypt = 1,
    ActionScramble = 2,  // irreversible overwrite
    ActionHash = 3,      // read only, feeds a hash
    ActionWipe = 4,      // overwrite with pseudo-random bytes
};

class EProtection : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TProtection {
  public:
    explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
    virtual ~TProtection() = default;
    TProtection(const TProtection&) = delete;
    TProtection& operator=(const TProtection&) = delete;

    // Raises EProtection when this object already occurs in value's chain.
    void SetChained(std::shared_ptr<TProtection> value);
    const std::shared_ptr<TProtection>& GetChained() const { return chained_; }

    // Bit n of the action set: action n is applied by this object (all five after
    // construction).
    bool HasAction(TProtectionAction action) const {
        return action < 8 && (actionSet_ >> action & 1u) != 0;
    }

    virtual void BeginProcess(TProtectionAction action);
    virtual void EndProcess(TProtectionAction action);
    virtual void ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action);

    // BeginProcess, ProcessChunk, EndProcess (also when the chunk raises); returns size.
    std::int32_t ProcessBuffer(void* buffer, std::int32_t size, TProtectionAction action);

    // Decrypt: source decoded from the format, processed, returned as bytes. Any
    // other action: source processed, returned encoded in the format.
    std::string ProcessString(std::string_view source, TProtectionAction action,
                              std::int32_t formatCode);

  private:
    std::shared_ptr<TProtection> chained_;
    std::uint8_t actionSet_ = 0x1F;
};

}  // namespace orlo::engine
