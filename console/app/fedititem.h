// Tfedititem: the quantity dialog of a bill item. It shows the item and its price, takes
// the amount and shows the total; OK only while the amount is an integer of 0 or more.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "common/money.h"

class QLineEdit;
class QPushButton;

namespace orlo::console {

class Tfedititem final : public QDialog {
  public:
    Tfedititem(const std::string& item, std::int32_t number, common::Money price,
               QWidget* parent = nullptr);
    // The amount typed, when it is one OK accepts.
    std::optional<std::int32_t> Amount() const;

    void accept() override;

  private:
    void Recompute();

    common::Money price_;
    QLineEdit *eitem_, *eprice_, *eamount_, *etotal_;
    QPushButton* bok_;
};

// Runs the dialog; the new number when it closed with OK.
std::optional<std::int32_t> EditItemDialog(const std::string& item, std::int32_t number,
                                           common::Money price, QWidget* parent);

}  // namespace orlo::console
