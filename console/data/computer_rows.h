// The computers' rows of the database as the sessions and cards read and write them: the
// interface, which DataComputerRows fills through the data module and tests with a model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlo::console {

// A prepaid card's row as a session reads it.
struct CardRow {
    std::string description;
    std::int32_t amount = 0;
    std::int32_t balance = 0;
};

// The computers' rows of the database: COMPUTER (CNAME, CSTATE) and CARD.
class ComputerRows {
  public:
    virtual ~ComputerRows() = default;
    // Every (CNAME, CSTATE) row.
    virtual std::vector<std::pair<std::string, std::string>> ReadComputerRows() = 0;
    // Inserts or updates the row of the name.
    virtual void SaveComputerRow(const std::string& name, const std::string& state) = 0;
    virtual void DeleteComputerRow(const std::string& name) = 0;
    virtual std::optional<CardRow> ReadCard(std::int32_t cid) = 0;
    // Runs the body as one change of the database: every write it makes (rows, bills) is
    // committed together, with a flush, or none is.
    virtual void AsOneChange(const std::function<void()>& body) = 0;
};

}  // namespace orlo::console
