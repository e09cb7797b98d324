// Tfcards: the list of sold prepaid cards (the data module's card list, newest first)
// with "New card", which opens the new-card dialog while card types exist.
#pragma once

#include <QDialog>
#include <functional>

#include "console/card_sale.h"

class QTableWidget;

namespace orlo::console {

class Tfcards final : public QDialog {
  public:
    // `sale` gives the parts of a new-card dialog.
    Tfcards(Tdata& data, const tcards& types, ServerMessages& messages,
            std::function<CardSale::Parts()> sale, QWidget* parent = nullptr);
    ~Tfcards() override;

    // Fills the grid from the card list.
    void ShowCards();
    void NewCard();

  private:
    Tdata& data_;
    const tcards& types_;
    ServerMessages& messages_;
    std::function<CardSale::Parts()> sale_;
    QTableWidget* dbgcard_ = nullptr;
};

}  // namespace orlo::console
