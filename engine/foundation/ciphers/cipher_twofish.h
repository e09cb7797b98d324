// Twofish (1998) rounds and whitening as published, with one departure in the key
// schedule that stored pages depend on: odd round subkeys are ROL(A + B/2, 9)
// (logical shift) where the published schedule has ROL(A + 2B, 9). The
// key-dependent S-boxes are precomputed as four full tables.
#pragma once

#include <array>

#include "engine/foundation/ciphers/cipher.h"

namespace orlo::engine {

class TCipher_Twofish : public TCipher {
  public:
    // How odd subkeys are derived: the engine's rule, or the published one (which
    // only the published test vectors need).
    enum class OddSubkeys { Engine, Published };

    explicit TCipher_Twofish(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher({16, 32}, std::move(protection)) {}
    ~TCipher_Twofish() override { WipeKeySchedule(); }

    const char* ClassName() const override { return "TCipher_Twofish"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

    // Init with the chosen odd-subkey rule.
    void InitWithRule(const void* key, std::int32_t size, const void* iv, OddSubkeys rule);

  protected:
    void WipeKeySchedule() override;

  private:
    std::uint32_t G0(std::uint32_t x) const;

    std::array<std::uint32_t, 40> subkeys_{};
    std::array<std::array<std::uint32_t, 256>, 4> sbox_{};  // S-box and MDS column combined
};

}  // namespace orlo::engine
