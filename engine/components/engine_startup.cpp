// Engine start-up and shutdown, once each.
#include "engine/components/engine_startup.h"

#include <atomic>
#include <mutex>

#include "engine/components/session.h"
#include "engine/components/session_list.h"
#include "engine/storage/file/design_time_mode.h"
#include "engine/storage/tables/database_list.h"
#include "engine/storage/tables/memory_database_data.h"
#include "engine/storage/tables/temporary_database_data.h"

namespace orlo::engine {
namespace {

std::once_flag startupOnce;
std::once_flag shutdownOnce;
std::atomic<bool> started{false};

}  // namespace

void EngineStartup() {
    std::call_once(startupOnce, [] {
        DesignTimeMode = false;
        DatabaseList().Add(new TZEMMemoryDatabaseData());
        DatabaseList().Add(new TZEMTemporaryDatabaseData());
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
        TZEMDatabaseListLock lock(DatabaseList());
        // Each object leaves the list as it is freed.
        while (!lock.Items().empty()) delete lock.Items().back();
    });
}

}  // namespace orlo::engine
