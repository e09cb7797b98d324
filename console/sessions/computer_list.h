// The program-wide list of computers, owning them, kept in natural name order
// (ComputerNameLess): a new computer goes before the first one that is not
// less than it. Names are unique (exact, case-sensitive); computers keep their
// addresses while they are in the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "console/sessions/computer.h"

namespace orlo::console {

class ComputerList {
  public:
    std::size_t size() const { return computers_.size(); }
    bool empty() const { return computers_.empty(); }
    tcomputer& operator[](std::size_t index) const { return *computers_[index]; }

    // The computer of that exact name, or none.
    tcomputer* FindComputer(std::string_view name) const;
    // The first computer in list order whose cards hold the CID, or none.
    tcomputer* FindComputerByCard(std::int32_t cid) const;

    // A new computer of the name, with every other field empty; the name must
    // not be in the list.
    tcomputer& Insert(std::string_view name);
    // Takes the computer out of the list and destroys it.
    void Erase(const tcomputer& computer);

  private:
    std::vector<std::unique_ptr<tcomputer>> computers_;
};

}  // namespace orlo::console
