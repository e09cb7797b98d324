// The logout dialog: asks whether the customer wants to log out and pay.
// Shown without blocking the event loop; at most one is open (the caller
// checks isVisible), and the console's LOGOUT ends it as No.
#pragma once

#include <QDialog>

namespace orlo::client {

class Tflogout : public QDialog {
  public:
    explicit Tflogout(QWidget* parent = nullptr);
};

}  // namespace orlo::client
