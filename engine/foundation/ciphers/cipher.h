// The block cipher framework of page encryption: key derivation from a password
// through a hash, the initialisation vector, and buffers of any length in eight
// chaining modes (mode 0, the engine's, is the only one stored files use).
// Invariants: encryption and decryption require the ready state (a complete
// Init); every area holding key material is wiped on re-keying and destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/foundation/hashes/byte_helpers.h"
#include "engine/foundation/hashes/hash.h"
#include "engine/foundation/hashes/protection.h"

namespace orlo::engine {

class ECipherException : public std::runtime_error {
  public:
    ECipherException(std::int32_t errorCode, const std::string& message)
        : std::runtime_error(message), errorCode_(errorCode) {}
    std::int32_t ErrorCode() const noexcept { return errorCode_; }

  private:
    std::int32_t errorCode_;
};

[[noreturn]] void ThrowCipherError(std::int32_t code, const std::string& message);

struct TCipherSizes {
    std::int32_t blockSize;
    std::int32_t maxKeySize;
};

class TCipher : public TProtection {
  public:
    static constexpr std::uint32_t kStateKeySet = 0;  // bit numbers of the state flags
    static constexpr std::uint32_t kStateReady = 1;

    ~TCipher() override = default;

    // Constructs a cipher of class C and, for a non-empty password, keys it with
    // InitKey(password, no vector) under the default key hash (RIPEMD-256).
    template <typename C>
    static std::shared_ptr<C> Create(std::string_view password = {},
                                     std::shared_ptr<TProtection> protection = nullptr) {
        auto cipher = std::make_shared<C>(std::move(protection));
        if (!password.empty()) cipher->InitKey(password, nullptr);
        return cipher;
    }

    virtual const char* ClassName() const = 0;

    // Modes above 7 do not exist: std::invalid_argument.
    void SetChainMode(std::uint8_t mode);
    std::int32_t BlockSize() const { return sizes_.blockSize; }
    std::int32_t MaxKeySize() const { return sizes_.maxKeySize; }

    // A null class stands for RIPEMD-256; a change drops the current hash object.
    void SetKeyHashClass(THashClass hashClass);
    THash& KeyHash();

    // Key := the first min(digest size, MaxKeySize) bytes of the key hash of the
    // password's bytes; vector := iv, or the encryption of 0xFF bytes without one.
    void InitKey(std::string_view password, const void* iv);

    // Builds the key schedule from the first size bytes of key (size clamped to
    // 0..MaxKeySize) and sets the vector as InitKey does.
    virtual void Init(const void* key, std::int32_t size, const void* iv) = 0;

    virtual void EncryptBlock(std::uint8_t* block) = 0;
    virtual void DecryptBlock(std::uint8_t* block) = 0;
    // Count whole blocks from in to out (the same buffer or apart), each on its own as
    // EncryptBlock / DecryptBlock does; a cipher with a faster bulk transform overrides them.
    virtual void EncryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count);
    virtual void DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::int32_t count);

    // Size bytes from source to dest (which may be the same buffer) in the current
    // mode, continuing the chaining; raise ECipherException 3 when not ready.
    void EncryptBuffer(const void* source, void* dest, std::int32_t size);
    void DecryptBuffer(const void* source, void* dest, std::int32_t size);

    // Restarts the chaining at the initialisation vector.
    void ResetChaining();

    // Count buffers of size bytes each, in place, every one from the vector: the bytes of
    // ResetChaining and EncryptBuffer on each in turn, leaving the chaining where the last
    // leaves it. Buffers go kChainLanes at a time through EncryptChains where it runs them.
    void EncryptBuffersFromVector(std::uint8_t* const* buffers, std::int32_t count,
                                  std::int32_t size);
    static constexpr std::int32_t kChainLanes = 4;

    bool GetStateFlag(std::uint32_t bit) const { return (stateFlags_ >> bit & 1u) != 0; }
    const std::uint8_t* InitVector() const { return initVector_.data(); }
    const std::uint8_t* ChainRegister() const { return chainRegister_.data(); }

    void BeginProcess(TProtectionAction action) override;
    void EndProcess(TProtectionAction action) override;
    void ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action) override;

  protected:
    TCipher(const TCipherSizes& sizes, std::shared_ptr<TProtection> protection);

    // Clears the ready bit, wipes every area (vector and feedback to 0xFF, the
    // schedule to zeros) and clamps size to 0..MaxKeySize.
    void BeginInit(std::int32_t& size);
    // Takes the vector (copied after the wipe, so the cipher's own vector yields
    // 0xFF bytes) or encrypts the 0xFF bytes; starts the chaining; sets ready.
    void CompleteInit(const void* iv);
    virtual void WipeKeySchedule() = 0;
    // The whole blocks of 1 .. kChainLanes buffers in place, each chained in mode 0 (F ^= C,
    // `xorFeedback`) or 1 (F = C) from its register in `feedback` (lanes x block bytes, left
    // as the chains end); false, with nothing changed, where this cipher cannot.
    virtual bool EncryptChains(std::uint8_t* const* /*buffers*/, std::int32_t /*lanes*/,
                               std::int32_t /*blocks*/, bool /*xorFeedback*/,
                               std::uint8_t* /*feedback*/) {
        return false;
    }

  private:
    void SetStateFlag(std::uint32_t bit, bool value);
    void Wipe();
    void CheckReady() const;
    void RestartOrRandomize(TProtectionAction action);
    // Final piece (0 < n < block) of modes 0, 1 and 4: XOR with E(F); F ^= E(F).
    void CodeTail(const std::uint8_t* in, std::uint8_t* out, std::int32_t n);
    // The 8-bit feedback modes: the keystream byte E(F)[0], and `fed` shifted into F.
    std::uint8_t KeystreamByte();
    void ShiftIn(std::uint8_t fed);
    // A whole cipher block into F: XORed in by modes 0 and 5, replacing F otherwise.
    void FeedBack(const std::uint8_t* block);

    TCipherSizes sizes_;
    std::uint8_t chainMode_ = 0;
    std::uint32_t stateFlags_ = 0;
    THashClass keyHashClass_;
    std::shared_ptr<THash> keyHasher_;
    TWipedBytes scratchBlock_;
    TWipedBytes initVector_;
    TWipedBytes chainRegister_;
};

}  // namespace orlo::engine
