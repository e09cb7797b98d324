// The computers' rows through the data module: COMPUTER (CNAME, CSTATE) and
// the CARD columns a session reads. Every read closes its query on every
// path; database failures pass to the caller as the engine raised them.
#pragma once

#include "console/data/computer_rows.h"
#include "console/data/data_module.h"

namespace orlo::console {

class DataComputerRows final : public ComputerRows {
  public:
    explicit DataComputerRows(Tdata& data) : data_(data) {}

    std::vector<std::pair<std::string, std::string>> ReadComputerRows() override;
    void SaveComputerRow(const std::string& name, const std::string& state) override;
    void DeleteComputerRow(const std::string& name) override;
    std::optional<CardRow> ReadCard(std::int32_t cid) override;
    void AsOneChange(const std::function<void()>& body) override;

  private:
    Tdata& data_;
};

}  // namespace orlo::console
