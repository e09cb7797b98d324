// Tfcards: the list of sold prepaid cards (the data module's card list, newest first,
// card numbers as the module shows them) with "New card", which opens the new-card dialog
// while card types exist.
#pragma once

#include <QDialog>
#include <functional>

#include "console/cards/card_sale.h"
#include "engine/components/framework/data_source.h"

namespace orlo::widgets {
class DataSetGridView;
}

namespace orlo::console {

class Tfcards final : public QDialog {
  public:
    // `sale` gives the parts of a new-card dialog.
    Tfcards(Tdata& data, const tcards& types, ServerMessages& messages,
            std::function<CardSale::Parts()> sale, QWidget* parent = nullptr);
    ~Tfcards() override;

    // Reads the card list again.
    void ShowCards();
    void NewCard();

  private:
    Tdata& data_;
    const tcards& types_;
    ServerMessages& messages_;
    std::function<CardSale::Parts()> sale_;
    engine::TDataSource dscards_;
    widgets::DataSetGridView* dbgcard_ = nullptr;
};

}  // namespace orlo::console
