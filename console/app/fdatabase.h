// Tfdatabase: "Delete all data", then the caller's restart.
#pragma once

#include <QDialog>
#include <functional>

namespace orlo::console {

class Tdata;
class ServerMessages;

class Tfdatabase final : public QDialog {
  public:
    // `bills_open` tells whether a bill window is open; `deleted` runs after a deletion
    // (the computers freed, the program restarted).
    Tfdatabase(Tdata& data, ServerMessages& messages, std::function<bool()> bills_open,
               std::function<void()> deleted, QWidget* parent = nullptr);
};

}  // namespace orlo::console
