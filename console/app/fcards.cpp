#include "console/app/fcards.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"
#include "console/app/fcardnew.h"
#include "console/card_number.h"
#include "console/config_text.h"
#include "console/data_module.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"

namespace orlo::console {

Tfcards::Tfcards(Tdata& data, const tcards& types, ServerMessages& messages,
                 std::function<CardSale::Parts()> sale, QWidget* parent)
    : QDialog(parent), data_(data), types_(types), messages_(messages), sale_(std::move(sale)) {
    setObjectName("fcards");
    setWindowTitle(tr("Prepaid cards"));
    auto* layout = new QVBoxLayout(this);
    dbgcard_ = new QTableWidget(0, 6, this);
    dbgcard_->setHorizontalHeaderLabels(
        {tr("Card number"), tr("Created"), tr("Amount"), tr("Balance"), tr("Holder"), tr("Note")});
    dbgcard_->verticalHeader()->hide();
    dbgcard_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgcard_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(dbgcard_);
    auto* buttons = new QHBoxLayout();
    auto* bbnew = new QPushButton(tr("New card"), this);
    auto* bbclose = new QPushButton(tr("Close"), this);
    buttons->addWidget(bbnew);
    buttons->addStretch();
    buttons->addWidget(bbclose);
    layout->addLayout(buttons);
    connect(bbnew, &QPushButton::clicked, this, [this] { NewCard(); });
    connect(bbclose, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 400);
    data_.qcards().Open();
    ShowCards();
}

Tfcards::~Tfcards() {
    data_.qcards().Close();
}

void Tfcards::ShowCards() {
    engine::TZEMQuery& cards = data_.qcards();
    Tdata::RefreshQuery(cards);
    dbgcard_->setRowCount(0);
    if (!cards.GetActive()) return;
    for (cards.First(); !cards.Eof(); cards.Next()) {
        const int row = dbgcard_->rowCount();
        dbgcard_->insertRow(row);
        const std::string texts[] = {
            CardNumberText(cards.FieldByName("CID").GetAsInteger()),
            std::string(ConfigTextValue(cards.FieldByName("CREATED").GetAsString())),
            cards.FieldByName("AMOUNT").GetAsString(),
            cards.FieldByName("BALANCE").GetAsString(),
            std::string(ConfigTextValue(cards.FieldByName("HOLDER").GetAsString())),
            std::string(ConfigTextValue(cards.FieldByName("NOTE").GetAsString()))};
        for (int column = 0; column < 6; ++column) {
            dbgcard_->setItem(row, column, new QTableWidgetItem(Q(texts[column])));
        }
    }
    cards.First();
}

void Tfcards::NewCard() {
    if (!CardTypesDefined(types_, messages_)) return;
    Tfcardnew dialog(sale_(), this);
    dialog.exec();
    ShowCards();
}

}  // namespace orlo::console
