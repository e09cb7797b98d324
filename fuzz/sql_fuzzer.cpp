// libFuzzer's entry points for the SQL fuzzer: an input is SQL text, run on a fresh copy of
// the scratch database; a failed check prints the input and what failed and aborts, which
// libFuzzer records as a finding. Mutations are grammar-aware (SqlMutator); now and then
// the bytes are mutated as they are, to reach the lexer's own corner cases.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "fuzz/scratch_database.h"
#include "fuzz/sql_mutator.h"
#include "tests/support/short_lock_waits.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

orlo::fuzz::ScratchDatabase* scratch = nullptr;
// SQL_FUZZ_ECHO set: each input's outcome is printed (to look at a corpus or a finding).
bool echo = false;

size_t Emit(const std::string& text, uint8_t* out, size_t maxSize) {
    if (text.empty() || text.size() > maxSize) return 0;
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orlo::engine::EngineStartup();
    orlo::engine::RegisterSqlExpressionParser();
    // Nothing else opens the scratch file: a wait for a lock could only run out.
    static orlo::test::ShortLockWaits waits;
    scratch = new orlo::fuzz::ScratchDatabase();
    echo = std::getenv("SQL_FUZZ_ECHO") != nullptr;
    // At exit the template's folder goes, then the engine's objects (before the leak check,
    // which libFuzzer's runtime registered earlier and so runs later).
    std::atexit([] {
        delete scratch;
        orlo::engine::EngineShutdown();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    const std::string finding = scratch->Run(sql);
    if (echo) std::fprintf(stderr, "---- %s\n%s", sql.c_str(), scratch->LastOutcome().c_str());
    if (!finding.empty()) {
        std::fprintf(stderr,
                     "\n==== SQL fuzzer finding: %s\n==== input:\n%s\n==== outcome:\n%s====\n",
                     finding.c_str(), sql.c_str(), scratch->LastOutcome().c_str());
        std::abort();
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
    if (seed % 10 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t written = Emit(orlo::fuzz::SqlMutator::Mutate(text, seed), data, maxSize);
    return written != 0 ? written : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1,
                                            const uint8_t* data2, size_t size2, uint8_t* out,
                                            size_t maxOutSize, unsigned int seed) {
    const std::string first(reinterpret_cast<const char*>(data1), size1);
    const std::string second(reinterpret_cast<const char*>(data2), size2);
    return Emit(orlo::fuzz::SqlMutator::CrossOver(first, second, seed), out, maxOutSize);
}
