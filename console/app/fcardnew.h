// Tfcardnew: the new prepaid card dialog over its CardSale logic. The first OK sells the
// card and shows its number; once sold the dialog can only be closed with OK.
#pragma once

#include <QDialog>

#include "console/cards/card_sale.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace orlo::console {

class Tfcardnew final : public QDialog {
  public:
    Tfcardnew(CardSale::Parts parts, QWidget* parent = nullptr);
    CardSale& logic() { return logic_; }
    void ShowFields();

  public slots:
    void reject() override;

  private:
    CardSale logic_;
    QLineEdit* ecid_ = nullptr;
    QComboBox* cbtype_ = nullptr;
    QLineEdit* eholder_ = nullptr;
    QLineEdit* enote_ = nullptr;
    QComboBox* cbbill_ = nullptr;
    QPushButton* bok_ = nullptr;
    QPushButton* bcancel_ = nullptr;
};

}  // namespace orlo::console
