/*
 * Keeps the computers sorted by finding each insert position with a binary search, which the
 * lookup by name then relies on. A name must not change while its computer is in the list.
 */
#include "console/sessions/computer_list.h"

#include <algorithm>

namespace orlo::console {

namespace {

bool NameBefore(const std::unique_ptr<tcomputer>& computer, std::string_view name) {
    return ComputerNameLess(computer->name, name);
}

}  // namespace

tcomputer* ComputerList::FindComputer(std::string_view name) const {
    // The list is sorted, so the exact name lies among the names equivalent
    // to it (PC01 and PC1).
    auto entry = std::lower_bound(computers_.begin(), computers_.end(), name, NameBefore);
    // A search for PC1 may meet PC01 first and goes on until a greater name such as PC2.
    for (; entry != computers_.end() && !ComputerNameLess(name, (*entry)->name); ++entry)
        if ((*entry)->name == name) return entry->get();
    return nullptr;
}

tcomputer* ComputerList::FindComputerByCard(std::int32_t cid) const {
    for (const auto& computer : computers_) {
        for (const tcard& card : computer->cards)
            if (card.CID == cid) return computer.get();
    }
    return nullptr;
}

// Among equivalent names the new one comes first. Shifting the vector moves only the pointers, not
// the computers.
tcomputer& ComputerList::Insert(std::string_view name) {
    const auto place = std::lower_bound(computers_.begin(), computers_.end(), name, NameBefore);
    auto computer = std::make_unique<tcomputer>();
    computer->name = name;
    return **computers_.insert(place, std::move(computer));
}

// Matches by address, not by name; the reference is dead afterwards.
void ComputerList::Erase(const tcomputer& computer) {
    std::erase_if(computers_, [&](const auto& entry) { return entry.get() == &computer; });
}

}  // namespace orlo::console
