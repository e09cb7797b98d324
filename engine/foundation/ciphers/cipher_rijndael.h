// Rijndael with a 128-bit block. Keys of up to 24 bytes expand exactly as AES
// (FIPS-197), so 16 and 24 bytes give AES-128 and AES-192 (shorter keys act as
// zero-padded ones): their runs of independent blocks go through the system's libcrypto. Keys
// above 24 bytes use this engine's own 8-word expansion, which chains words 4 to 7 twice: it is
// not AES-256, and pages stored under 32-byte keys can be read only with the round keys made here.
// Single blocks and chains of every key run as standard AES rounds on the processor's AES
// instructions where present. UseLibrary false keeps everything on the tables here.
#pragma once

#include <array>
#include <memory>

#include "engine/foundation/ciphers/cipher.h"

namespace orlo::engine {

class TCipher_Rijndael : public TCipher {
  public:
    explicit TCipher_Rijndael(std::shared_ptr<TProtection> protection = nullptr);
    ~TCipher_Rijndael() override;

    const char* ClassName() const override { return "TCipher_Rijndael"; }
    void Init(const void* key, std::int32_t size, const void* iv) override;
    void EncryptBlock(std::uint8_t* block) override;
    void DecryptBlock(std::uint8_t* block) override;
    void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) override;
    void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count) override;

    std::int32_t RoundCount() const { return roundCount_; }

    // Read by Init: false keeps every key on the tables here (the same bytes, slower).
    bool UseLibrary = true;
    // Whether the current key runs through libcrypto.
    bool UsesLibrary() const { return library_ != nullptr; }
    // Whether the current key's single blocks and chains run on the processor's AES instructions.
    bool UsesProcessorRounds() const { return processorRounds_; }

  protected:
    void WipeKeySchedule() override;
    // On the processor's AES instructions only: independent chains overlap there.
    bool EncryptChains(std::uint8_t* const* buffers, std::int32_t lanes, std::int32_t blocks,
                       bool xorFeedback, std::uint8_t* feedback) override;

  private:
    class Library;  // libcrypto's keyed AES, both directions

    std::unique_ptr<Library> library_;  // set for an AES key when UseLibrary
    std::int32_t roundCount_ = 0;
    std::array<std::uint32_t, 60> encryptKeys_{};
    std::array<std::uint32_t, 60> decryptKeys_{};
    // The round keys above as the processor's instructions read them: each round's 16 bytes in
    // state order (column words big-endian); set with processorRounds_.
    bool processorRounds_ = false;
    std::array<std::uint8_t, 240> encryptBytes_{};
    std::array<std::uint8_t, 240> decryptBytes_{};
};

}  // namespace orlo::engine
