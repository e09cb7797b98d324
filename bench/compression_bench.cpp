// Whole-buffer compression through the engine against the same zlib and libbz2
// calls made directly (the ratio is the engine's overhead), the PPM coder, and
// CRC-32 against zlib's own crc32. Input: 1 MB of text-like data with random runs;
// compression also of its first 1 KB, a small BLOB's block, where the per-buffer set-up
// of a coder shows.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/buffer_compression.h"
#include "engine/foundation/hashes/crc32.h"

namespace {

using orlo::engine::CompressBuffer;
using orlo::engine::DecompressBuffer;

// Built on the first call and then shared; the fixed seed gives every coder the same bytes in each
// run.
const std::vector<std::uint8_t>& Input() {
    static const std::vector<std::uint8_t> data = [] {
        std::mt19937 rng(1);
        const std::string words[] = {"computer ", "session ", "minute ", "price ",
                                     "bill ",     "card ",    "\n"};
        std::vector<std::uint8_t> out;
        while (out.size() < (1u << 20)) {
            // About one turn in eight adds 40 random bytes, which hardly compress, and the others
            // add a repeating word.
            if (rng() % 8 == 0) {
                for (int i = 0; i < 40; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
            } else {
                const std::string& w = words[rng() % 7];
                out.insert(out.end(), w.begin(), w.end());
            }
        }
        // The last piece may overshoot: a random run begun at 1048570 ends at 1048610, and the cut
        // brings it back to exactly 1048576.
        out.resize(1u << 20);
        return out;
    }();
    return data;
}

// The size is that of the uncompressed data, for decompression too, so the speeds of both
// directions and of all coders can be compared.
void SetBytes(benchmark::State& state, std::size_t size = Input().size()) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

// The arguments are algorithm, level and input size, in that order.
void EngineCompress(benchmark::State& state) {
    const auto algorithm = static_cast<std::uint8_t>(state.range(0));
    const auto level = static_cast<std::uint8_t>(state.range(1));
    const auto size = static_cast<std::size_t>(state.range(2));
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        CompressBuffer(algorithm, level, Input().data(), static_cast<std::int32_t>(size), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Compressed size over plain size, so smaller is better: 262144 bytes from 1 MB give 0.25. It
    // reads the last iteration's output, which is why out lives outside the loop.
    state.counters["ratio"] = static_cast<double>(out.size()) / static_cast<double>(size);
    SetBytes(state, size);
}

void EngineDecompress(benchmark::State& state) {
    const auto algorithm = static_cast<std::uint8_t>(state.range(0));
    const auto level = static_cast<std::uint8_t>(state.range(1));
    std::vector<std::uint8_t> packed, out;
    // Packed once before the loop, so only decompression is timed.
    CompressBuffer(algorithm, level, Input().data(), static_cast<std::int32_t>(Input().size()),
                   packed);
    for (auto _ : state) {
        std::int32_t size = static_cast<std::int32_t>(Input().size());
        DecompressBuffer(algorithm, packed.data(), static_cast<std::int32_t>(packed.size()), size,
                         out);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}

void PlainZlibCompress(benchmark::State& state) {
    const auto inSize = static_cast<std::size_t>(state.range(1));
    // compressBound is zlib's worst case for this input size, so the output always has room.
    std::vector<std::uint8_t> out(compressBound(inSize));
    for (auto _ : state) {
        // Holds the room on entry and the compressed length on return, so it is set again each
        // round; otherwise the next call would be offered only the previous result's length.
        uLongf size = out.size();
        compress2(out.data(), &size, Input().data(), inSize, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, inSize);
}

void PlainZlibDecompress(benchmark::State& state) {
    std::vector<std::uint8_t> packed(compressBound(Input().size())), out(Input().size());
    uLongf packedSize = packed.size();
    // On return packedSize is the true compressed length, and only that many bytes are given to
    // uncompress.
    compress2(packed.data(), &packedSize, Input().data(), Input().size(),
              static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}

void PlainBzipCompress(benchmark::State& state) {
    // Room for libbz2's worst case, the input plus 1% plus 600 bytes; the extra byte covers the
    // division rounding down. For 1 MB that is 1048576 + 10485 + 601 = 1059662.
    std::vector<char> out(Input().size() + Input().size() / 100 + 601);
    for (auto _ : state) {
        unsigned size = static_cast<unsigned>(out.size());
        // The casts are needed because the C interface takes a non-const char pointer, though it
        // only reads the source. The last two zeros are silence and the default work factor.
        BZ2_bzBuffToBuffCompress(
            out.data(), &size, reinterpret_cast<char*>(const_cast<std::uint8_t*>(Input().data())),
            static_cast<unsigned>(Input().size()), static_cast<int>(state.range(0)), 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}

void PlainBzipDecompress(benchmark::State& state) {
    std::vector<char> packed(Input().size() + Input().size() / 100 + 601), out(Input().size());
    unsigned packedSize = static_cast<unsigned>(packed.size());
    BZ2_bzBuffToBuffCompress(packed.data(), &packedSize,
                             reinterpret_cast<char*>(const_cast<std::uint8_t*>(Input().data())),
                             static_cast<unsigned>(Input().size()),
                             static_cast<int>(state.range(0)), 0, 0);
    for (auto _ : state) {
        unsigned size = static_cast<unsigned>(out.size());
        // The zeros choose the normal decompressor over the slower one that saves memory, and no
        // messages.
        BZ2_bzBuffToBuffDecompress(out.data(), &size, packed.data(), packedSize, 0, 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state);
}

void EngineCrc32(benchmark::State& state) {
    for (auto _ : state) {
        // The checksum is otherwise unused, so without DoNotOptimize the compiler could drop the
        // work being timed.
        benchmark::DoNotOptimize(orlo::engine::UpdateCRC32(
            0, Input().data(), static_cast<std::int32_t>(Input().size())));
    }
    SetBytes(state);
}

void PlainZlibCrc32(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(crc32(0, Input().data(), static_cast<uInt>(Input().size())));
    }
    SetBytes(state);
}

constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t kKB = 1 << 10;

// The rows of algorithm 1 have the levels and sizes of PlainZlibCompress, and those of algorithm 2
// the levels of PlainBzipCompress, so that results can be set side by side; change the lists
// together.
BENCHMARK(EngineCompress)
    ->Args({1, 0, kMB})
    ->Args({1, 1, kMB})
    ->Args({1, 6, kMB})
    ->Args({1, 9, kMB})
    ->Args({2, 1, kMB})
    ->Args({2, 9, kMB})
    ->Args({3, 1, kMB})
    ->Args({3, 5, kMB})
    ->Args({3, 9, kMB})
    ->Args({1, 0, kKB})
    ->Args({1, 6, kKB})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainZlibCompress)
    ->Args({0, kMB})
    ->Args({1, kMB})
    ->Args({6, kMB})
    ->Args({9, kMB})
    ->Args({0, kKB})
    ->Args({6, kKB})
    ->Unit(benchmark::kMicrosecond);
// The argument is the level alone, as the input is always the full 1 MB. Times here are in
// milliseconds, while EngineCompress reports microseconds.
BENCHMARK(PlainBzipCompress)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineDecompress)
    ->Args({1, 6})
    ->Args({2, 9})
    ->Args({3, 1})
    ->Args({3, 5})
    ->Args({3, 9})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PlainZlibDecompress)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainBzipDecompress)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineCrc32);
BENCHMARK(PlainZlibCrc32);

}  // namespace

BENCHMARK_MAIN();
