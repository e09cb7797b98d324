// The hashes that turn a password into cipher key bytes: MD4 (RFC 1320) and its
// descendants RIPEMD-128 and RIPEMD-256, each the published function. They share
// MD4's block buffering and padding (length counted in 32 bits, so messages must
// stay below 512 MB); only the compression function and initial state differ.
// The digest is wiped when the object goes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/foundation/hashes/protection.h"

namespace orlo::engine {

class THash : public TProtection {
  public:
    using TProtection::TProtection;
    virtual void Start() = 0;
    // Adds size bytes; nothing for a size of 0 or less.
    virtual void Update(const void* data, std::int32_t size) = 0;
    virtual void Finish() = 0;
    virtual const std::uint8_t* Digest() const = 0;
    virtual std::int32_t DigestSize() const = 0;

    // As a protection: hashing, or scrambling / XOR-encrypting with the digest.
    void BeginProcess(TProtectionAction action) override;
    void EndProcess(TProtectionAction action) override;
    void ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action) override;

  protected:
    // Overwrites the initial state with pseudo-random bytes (the wipe action).
    virtual void RandomizeState() = 0;
};

// A hash class is its factory; equal pointers mean the same class.
using THashClass = std::shared_ptr<THash> (*)();

class THash_MD4 : public THash {
  public:
    using THash::THash;
    ~THash_MD4() override;
    static std::shared_ptr<THash> Create() { return std::make_shared<THash_MD4>(); }

    void Start() override;
    void Update(const void* data, std::int32_t size) override;
    void Finish() override;
    const std::uint8_t* Digest() const override { return digest_.data(); }
    std::int32_t DigestSize() const override { return 16; }

  protected:
    virtual void CompressBlock(const std::uint8_t* block);
    virtual void InitialState();
    void RandomizeState() override;

    std::uint32_t count_ = 0;
    std::array<std::uint8_t, 64> buffer_{};
    std::array<std::uint32_t, 10> state_{};
    std::array<std::uint8_t, 40> digest_{};
};

class THash_RipeMD128 : public THash_MD4 {
  public:
    using THash_MD4::THash_MD4;
    static std::shared_ptr<THash> Create() { return std::make_shared<THash_RipeMD128>(); }

  protected:
    void CompressBlock(const std::uint8_t* block) override;
};

class THash_RipeMD256 : public THash_MD4 {
  public:
    using THash_MD4::THash_MD4;
    static std::shared_ptr<THash> Create() { return std::make_shared<THash_RipeMD256>(); }
    std::int32_t DigestSize() const override { return 32; }

  protected:
    void CompressBlock(const std::uint8_t* block) override;
    void InitialState() override;
};

}  // namespace orlo::engine
