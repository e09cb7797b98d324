// Blowfish (1993) as published: 16 rounds on two big-endian words, key bytes
// cycled into the P-array, P-array and S-boxes then replaced by 521 encryptions.
#pragma once

#include <array>

#include "engine/foundation/ciphers/cipher.h"

namespace orlo::engine {

class TCipher_Blowfish : public TCipher {
  public:
    explicit TCipher_Blowfish(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher({8, 56}, std::move(protection)) {}
    ~TCipher_Blowfish() override { WipeKeySchedule(); }

    const char* ClassName() const override { return "TCipher_Blowfish"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

  protected:
    void WipeKeySchedule() override;

  private:
    std::uint32_t F(std::uint32_t x) const;
    void Encrypt(std::uint32_t& left, std::uint32_t& right) const;

    std::array<std::uint32_t, 18> p_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
};

}  // namespace orlo::engine
