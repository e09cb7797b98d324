// Tfabout: the program's picture, name and full version (the one stamped in the program).
#pragma once

#include <QDialog>
#include <string>

namespace orlo::console {

class Tfabout final : public QDialog {
  public:
    Tfabout(const std::string& version, QWidget* parent = nullptr);
};

}  // namespace orlo::console
