// The session list of the process, its numbers for automatic names and the global lock.
#include "engine/components/session_list.h"

#include <algorithm>
#include <atomic>

#include "engine/components/framework/names.h"
#include "engine/components/session.h"
#include "engine/foundation/errors/engine_exception.h"

namespace orlo::engine {
namespace {

// Atomic, so Sessions and DefaultSession can be read without taking a lock.
std::atomic<TZEMSessionList*> sessions{nullptr};
std::atomic<TZEMSession*> defaultSession{nullptr};

}  // namespace

TZEMSessionList::~TZEMSessionList() {
    CloseAll();
}

void TZEMSessionList::AddSession(TZEMSession* session) {
    std::lock_guard guard(lock_);
    // A session joining an empty list gets the default mark; the pointer DefaultSession returns is
    // set separately, by SetSessions.
    if (items_.empty()) session->isDefault_ = true;
    items_.push_back(session);
}

void TZEMSessionList::RemoveSession(TZEMSession* session) {
    std::lock_guard guard(lock_);
    std::erase(items_, session);
}

void TZEMSessionList::CloseAll() {
    // SessionsLock is taken before lock_, as in FindSession, because the destructors below need
    // both. Each one leaves through Sessions(), so this list must still be the registered one or
    // the loop would not end. The last to join goes first.
    std::lock_guard order(SessionsLock());
    std::lock_guard guard(lock_);
    // Each session leaves the list as it goes.
    while (!items_.empty()) delete items_.back();
}

TZEMSession* TZEMSessionList::FindSession(const std::string& name) {
    if (name.empty()) return DefaultSession();
    // Names change under SessionsLock.
    std::lock_guard order(SessionsLock());
    std::lock_guard guard(lock_);
    for (TZEMSession* session : items_) {
        if (SameText(session->GetSessionName(), name)) return session;
    }
    return nullptr;
}

bool TZEMSessionList::Rename(TZEMSession* session, const std::string& name) {
    std::lock_guard guard(lock_);
    // Empty names skip the check, so several unnamed sessions can coexist; none of them can start
    // until named.
    if (!name.empty()) {
        for (TZEMSession* other : items_) {
            if (other != session && SameText(other->sessionName_, name)) return false;
        }
    }
    session->sessionName_ = name;
    return true;
}

TZEMSession* TZEMSessionList::GetSession(const std::string& name) {
    TZEMSession* session = FindSession(name);
    if (session == nullptr) {
        // An empty name also ends here when no default session is set.
        throw EZEMException::CreateFmt(20002, "Invalid session name '%s'", name);
    }
    return session;
}

std::int32_t TZEMSessionList::Count() {
    std::lock_guard guard(lock_);
    return static_cast<std::int32_t>(items_.size());
}

TZEMSession* TZEMSessionList::GetItem(std::int32_t index) {
    std::lock_guard guard(lock_);
    // A negative index becomes a huge one in the cast, so at() raises for it too.
    return items_.at(static_cast<std::size_t>(index));
}

std::int32_t TZEMSessionList::TakeSessionNumber() {
    std::lock_guard guard(SessionsLock());
    // The lowest free number is reused first: with 0 and 2 taken it gives 1, and with 0 to 2 all
    // taken the table grows and it gives 3.
    const auto free = std::find(numbers_.begin(), numbers_.end(), false);
    const auto number = static_cast<std::int32_t>(free - numbers_.begin());
    if (free == numbers_.end()) {
        numbers_.push_back(true);
    } else {
        *free = true;
    }
    return number;
}

void TZEMSessionList::ReleaseSessionNumber(std::int32_t number) {
    std::lock_guard guard(SessionsLock());
    // Numbers never handed out, such as -1, are ignored.
    if (number >= 0 && static_cast<std::size_t>(number) < numbers_.size()) {
        numbers_[static_cast<std::size_t>(number)] = false;
    }
}

TZEMSessionList* Sessions() {
    return sessions.load();
}

TZEMSession* DefaultSession() {
    return defaultSession.load();
}

std::recursive_mutex& SessionsLock() {
    // Created on first use, so it is ready even for callers running during static initialisation.
    static std::recursive_mutex lock;
    return lock;
}

void SetSessions(TZEMSessionList* list, TZEMSession* session) {
    sessions.store(list);
    defaultSession.store(session);
}

}  // namespace orlo::engine
