// Pages per second through the page cipher for each algorithm code on 4 KiB
// pages (a fresh cipher keyed from the password for every page, as the engine
// does), beside the same cipher keyed once and only restarted per page, which
// shows what the per-page key schedule costs.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/foundation/ciphers/cipher_blowfish.h"
#include "engine/foundation/ciphers/cipher_des.h"
#include "engine/foundation/ciphers/cipher_rijndael.h"
#include "engine/foundation/ciphers/cipher_square.h"
#include "engine/foundation/ciphers/cipher_twofish.h"
#include "engine/foundation/ciphers/password.h"

namespace {

using namespace orlo::engine;

constexpr std::int32_t kPage = 4096;
constexpr char kPassword[] = "benchmark password";

void Encipher(benchmark::State& state) {
    std::vector<std::uint8_t> page(kPage, 0x42);
    // The benchmark's argument, 0 to 7, is passed on directly as the algorithm code.
    const auto code = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        // The page is enciphered in place, so each pass after the first works on the previous
        // pass's output; the page size stays the same.
        EncipherPage(code, page.data(), kPage, kPassword);
        benchmark::DoNotOptimize(page.data());
    }
    // One item is one page, so the items per second in the report are pages per second.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(CipherAlgorithmName(code)));
}

void Decipher(benchmark::State& state) {
    std::vector<std::uint8_t> page(kPage, 0x42);
    const auto code = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        // The buffer starts as plain 0x42 bytes rather than enciphered data; only the time matters
        // here, and the result is not compared with anything.
        DecipherPage(code, page.data(), kPage, kPassword);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(CipherAlgorithmName(code)));
}

// Builds a cipher of class C that is ready to encrypt, so the caller's loop pays for no key setup.
template <typename C>
std::shared_ptr<TCipher> KeyedOnce(THashClass hash) {
    auto cipher = TCipher::Create<C>();
    // The hash class must be set before InitKey, which turns the password into the key.
    cipher->SetKeyHashClass(hash);
    cipher->InitKey(kPassword, cipher->InitVector());
    return cipher;
}

void EncipherKeyedOnce(benchmark::State& state) {
    std::shared_ptr<TCipher> cipher;
    // The cases have to keep the order of the algorithm codes, or equal arguments would no longer
    // compare the same cipher with Encipher. Where a class appears twice, the hash differs:
    // RipeMD128 gives 16 bytes of digest, RipeMD256 gives 32.
    switch (state.range(0)) {
        case 0:
            cipher = KeyedOnce<TCipher_Rijndael>(THash_RipeMD128::Create);
            break;
        case 1:
            cipher = KeyedOnce<TCipher_Rijndael>(THash_RipeMD256::Create);
            break;
        case 2:
            cipher = KeyedOnce<TCipher_1DES>(THash_RipeMD128::Create);
            break;
        case 3:
            cipher = KeyedOnce<TCipher_3TDES>(THash_RipeMD128::Create);
            break;
        case 4:
            cipher = KeyedOnce<TCipher_Blowfish>(THash_RipeMD256::Create);
            break;
        case 5:
            cipher = KeyedOnce<TCipher_Twofish>(THash_RipeMD128::Create);
            break;
        case 6:
            cipher = KeyedOnce<TCipher_Twofish>(THash_RipeMD256::Create);
            break;
        // Argument 7 lands here, the last of the registered range.
        default:
            cipher = KeyedOnce<TCipher_Square>(THash_RipeMD128::Create);
            break;
    }
    std::vector<std::uint8_t> page(kPage, 0x42);
    for (auto _ : state) {
        // Restarts the chaining for each page; without it a page would carry on from the end of
        // the one before.
        cipher->ResetChaining();
        cipher->EncryptBuffer(page.data(), page.data(), kPage);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// DenseRange includes both ends, so each function runs eight times, once per code.
BENCHMARK(Encipher)->DenseRange(0, 7);
BENCHMARK(Decipher)->DenseRange(0, 7);
BENCHMARK(EncipherKeyedOnce)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();
