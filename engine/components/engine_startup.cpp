// Engine start-up and shutdown, once each.
#include "engine/components/engine_startup.h"

#include <atomic>
#include <mutex>

#include "engine/components/adv_field_defs.h"
#include "engine/components/framework/field.h"
#include "engine/components/framework/field_def.h"
#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/components/table.h"
#include "engine/foundation/memory/thread_block_cache.h"
#include "engine/storage/session/storage_startup.h"

namespace orlo::engine {
namespace {

// Brings the engine's global objects up and down, each half behind its own once flag, so repeated
// or concurrent calls do not run it again after it has succeeded. Start-up begins with the storage
// engine and ends by setting `started`, which shutdown tests first. Shutdown deletes the session
// list while the storage engine still runs, and hands back the blocks kept for this layer's
// classes last.
std::once_flag startupOnce;
std::once_flag shutdownOnce;
std::atomic<bool> started{false};

}  // namespace

void EngineStartup() {
    std::call_once(startupOnce, [] {
        StartStorageEngine();
        auto* list = new TZEMSessionList();
        SetSessions(list, nullptr);
        auto* session = new TZEMSession();
        session->SetSessionName("Default");
        SetSessions(list, session);
        // Set last: if an earlier step throws, shutdown still does nothing, and call_once lets a
        // later start-up call try again.
        started = true;
    });
}

void EngineShutdown() {
    if (!started) return;
    std::call_once(shutdownOnce, [] {
        delete Sessions();
        SetSessions(nullptr, nullptr);
        StopStorageEngine();
        // This layer's classes that derive from TZEMBlocksKeptPerThread.
        HandBackKeptBlocks<TZEMAdvFieldDef>();
        HandBackKeptBlocks<TFieldDef>();
        HandBackKeptBlocks<TField>();
        HandBackKeptBlocks<TZEMTable>();
    });
}

}  // namespace orlo::engine
