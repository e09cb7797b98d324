// Engine start-up and shutdown, once each.
#include "engine/components/engine_startup.h"

#include <atomic>
#include <mutex>

#include "engine/components/adv_field_defs.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/field_def.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/storage/metadata/field_def.h"
#include "engine/storage/session/storage_startup.h"

namespace orlo::engine {
namespace {

std::once_flag startupOnce;
std::once_flag shutdownOnce;
std::atomic<bool> started{false};

// Frees the blocks of T the calling thread keeps (every kept block is a heap block of T's
// size), so that nothing of the engine stays once it is shut down.
template <class T>
void HandBackKeptBlocks() {
    using Cache = TZEMThreadBlockCache<sizeof(T)>;
    if (!TZEMThreadBlockCaches::KeptBlocksAllowed) return;
    while (Cache::KeptOnThisThread() > 0) ::operator delete(Cache::Allocate(sizeof(T)), sizeof(T));
}

}  // namespace

void EngineStartup() {
    std::call_once(startupOnce, [] {
        StartStorageEngine();
        auto* list = new TZEMSessionList();
        SetSessions(list, nullptr);
        auto* session = new TZEMSession();
        session->SetSessionName("Default");
        SetSessions(list, session);
        started = true;
    });
}

void EngineShutdown() {
    if (!started) return;
    std::call_once(shutdownOnce, [] {
        delete Sessions();
        SetSessions(nullptr, nullptr);
        StopStorageEngine();
        // The classes that derive from TZEMBlocksKeptPerThread.
        HandBackKeptBlocks<TZEMFieldDef>();
        HandBackKeptBlocks<TZEMAdvFieldDef>();
        HandBackKeptBlocks<TFieldDef>();
        HandBackKeptBlocks<TField>();
    });
}

}  // namespace orlo::engine
