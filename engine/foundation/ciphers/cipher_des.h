// DES (FIPS 46-3) and the two triple constructions built on it. TCipher_3DES is
// encrypt-decrypt-encrypt with K1, K2, K3 from a 24-byte key padded with zeros (so
// a 16-byte key gives K3 = eight zero bytes, not K1). TCipher_3TDES runs three DES
// blocks side by side as one 24-byte block, crossing words w1 and w2 between the
// three stages; page encryption code 3 depends on exactly that construction.
#pragma once

#include <array>

#include "engine/foundation/ciphers/cipher.h"

namespace orlo::engine {

// One DES key schedule: 16 rounds of eight 6-bit subkey pieces.
using TDesSchedule = std::array<std::array<std::uint8_t, 8>, 16>;

class TCipher_1DES : public TCipher {
  public:
    explicit TCipher_1DES(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher_1DES({8, 8}, std::move(protection)) {}
    ~TCipher_1DES() override { WipeKeySchedule(); }

    const char* ClassName() const override { return "TCipher_1DES"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

  protected:
    TCipher_1DES(const TCipherSizes& sizes, std::shared_ptr<TProtection> protection)
        : TCipher(sizes, std::move(protection)) {}
    void WipeKeySchedule() override;
    // Schedules in order; the single cipher uses 0 (encrypt) and 1 (decrypt).
    static void MakeSchedule(const std::uint8_t* key8, bool decrypt, TDesSchedule& schedule);
    static void Transform(std::uint8_t* block8, const TDesSchedule& schedule);

    std::array<TDesSchedule, 6> schedules_{};
};

class TCipher_3DES : public TCipher_1DES {
  public:
    explicit TCipher_3DES(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher_3DES({8, 24}, std::move(protection)) {}

    const char* ClassName() const override { return "TCipher_3DES"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

  protected:
    TCipher_3DES(const TCipherSizes& sizes, std::shared_ptr<TProtection> protection)
        : TCipher_1DES(sizes, std::move(protection)) {}
};

class TCipher_3TDES : public TCipher_3DES {
  public:
    explicit TCipher_3TDES(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher_3DES({24, 24}, std::move(protection)) {}

    const char* ClassName() const override { return "TCipher_3TDES"; }
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;
};

}  // namespace orlo::engine
