// Protection chain and the generic buffer and text processing.
#include "engine/foundation/hashes/protection.h"

#include "engine/foundation/hashes/byte_helpers.h"
#include "engine/foundation/hashes/string_format.h"

namespace orlo::engine {

// Links protections into a chain and runs buffers or text through it. The base steps merely
// forward to the chained object, so a derived class does its own work and calls them to reach the
// rest. ProcessString wraps ProcessBuffer, which brackets the chunk with BeginProcess and
// EndProcess.
TProtection::TProtection(std::shared_ptr<TProtection> protection) {
    SetChained(std::move(protection));
}

void TProtection::SetChained(std::shared_ptr<TProtection> value) {
    if (value == chained_) return;
    // The existing chain has no cycle, so a new one could only close through this object; finding
    // it anywhere from value onward is enough to refuse.
    for (const TProtection* p = value.get(); p != nullptr; p = p->chained_.get()) {
        if (p == this) {
            throw EProtection("Circular Protection detected, Protection Object is invalid.");
        }
    }
    chained_ = std::move(value);
}

void TProtection::BeginProcess(TProtectionAction action) {
    if (chained_) chained_->BeginProcess(action);
}

void TProtection::EndProcess(TProtectionAction action) {
    if (chained_) chained_->EndProcess(action);
}

void TProtection::ProcessChunk(std::uint8_t* buffer, std::int32_t size, TProtectionAction action) {
    if (chained_) chained_->ProcessChunk(buffer, size, action);
}

std::int32_t TProtection::ProcessBuffer(void* buffer, std::int32_t size, TProtectionAction action) {
    BeginProcess(action);
    try {
        ProcessChunk(static_cast<std::uint8_t*>(buffer), size, action);
    } catch (...) {
        EndProcess(action);
        throw;
    }
    // Kept outside the try block, so an exception raised here does not run EndProcess twice.
    EndProcess(action);
    return size;
}

std::string TProtection::ProcessString(std::string_view source, TProtectionAction action,
                                       std::int32_t formatCode) {
    if (source.empty()) return {};
    std::string bytes =
        action == ActionDecrypt ? DecodeWithFormat(source, formatCode) : std::string(source);
    ProcessBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()), action);
    if (action == ActionDecrypt) return bytes;
    std::string encoded = EncodeWithFormat(bytes, formatCode);
    WipeBytes(bytes.data(), bytes.size());
    return encoded;
}

}  // namespace orlo::engine
