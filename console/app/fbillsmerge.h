// Tfbillsmerge: "Merge two bills": the names of the bills that can be merged with the
// bill, OK while one is chosen.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace orlo::console {

class Tfbillsmerge final : public QDialog {
  public:
    explicit Tfbillsmerge(const std::vector<std::string>& names, QWidget* parent = nullptr);
    // The chosen entry's index, -1 for none.
    int Selected() const;

  private:
    QComboBox* cbbill_;
    QPushButton* bok_;
};

}  // namespace orlo::console
