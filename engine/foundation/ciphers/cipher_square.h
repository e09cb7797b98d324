// Square (1997) as published: 128-bit block and key, 8 rounds. The cipher key is
// the given bytes padded with zeros to 16.
#pragma once

#include <array>

#include "engine/foundation/ciphers/cipher.h"

namespace orlo::engine {

class TCipher_Square : public TCipher {
  public:
    explicit TCipher_Square(std::shared_ptr<TProtection> protection = nullptr)
        : TCipher({16, 16}, std::move(protection)) {}
    ~TCipher_Square() override { WipeKeySchedule(); }

    const char* ClassName() const override { return "TCipher_Square"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;

  protected:
    void WipeKeySchedule() override;

  private:
    using RoundKeys = std::array<std::array<std::uint32_t, 4>, 9>;
    RoundKeys encryptKeys_{};
    RoundKeys decryptKeys_{};
};

}  // namespace orlo::engine
