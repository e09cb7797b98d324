/*
 * Lists the sold cards in a grid bound to the data module's card query and lets the operator sell
 * another. The query is not the dialog's own: the dialog opens it once the grid is wired up,
 * closes it on destruction, and reads it again after a new-card dialog has run.
 */
#include "console/app/fcards.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"
#include "console/app/fcardnew.h"
#include "console/data/data_module.h"
#include "engine/components/framework/field.h"
#include "engine/components/query.h"
#include "platform/qt/ansi_text.h"
#include "widgets/dataset_grid/dataset_grid_view.h"

namespace orlo::console {

Tfcards::Tfcards(Tdata& data, const tcards& types, ServerMessages& messages,
                 std::function<CardSale::Parts()> sale, QWidget* parent)
    : QDialog(parent), data_(data), types_(types), messages_(messages), sale_(std::move(sale)) {
    setObjectName("fcards");
    setWindowTitle(tr("Prepaid cards"));
    auto* layout = new QVBoxLayout(this);
    dbgcard_ = new widgets::DataSetGridView(this);
    widgets::DataSetTableModel& grid = dbgcard_->Model();
    grid.SetColumns({{"CID", tr("Card number")},
                     {"CREATED", tr("Created")},
                     {"AMOUNT", tr("Amount")},
                     {"BALANCE", tr("Balance")},
                     {"HOLDER", tr("Holder")},
                     {"NOTE", tr("Note")}});
    engine::TZEMQuery& cards = data_.qcards();
    // Card numbers as the data module shows them (a handler that reads no settings).
    const DisplayHandler cid = data_.FieldHandler(cards, "CID");
    // The handler is captured by value because the grid calls it after the constructor has
    // returned.
    grid.SetFieldText("CID", [cid](engine::TField& field) {
        return platform::FromAnsi(cid(field, common::ConsoleSettings{}));
    });
    // Counted from 0, so column 5 is the note.
    dbgcard_->SetStretchColumn(5);
    dscards_.SetDataSet(&cards);
    grid.SetDataSource(&dscards_);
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
    cards.Open();
}

// The query belongs to the data module and outlives the dialog, so it has to be closed here.
Tfcards::~Tfcards() {
    data_.qcards().Close();
}

void Tfcards::ShowCards() {
    Tdata::RefreshQuery(data_.qcards());
}

void Tfcards::NewCard() {
    if (!CardTypesDefined(types_, messages_)) return;
    Tfcardnew dialog(sale_(), this);
    dialog.exec();
    // Runs after a cancelled dialog too; that only costs another read.
    ShowCards();
}

}  // namespace orlo::console
