/*
 * Edits the console's settings on five tabs. The constructor turns the configuration into form
 * values, and the page builders make the widgets from them and keep those needed later by name in
 * controls_, where Enable(), Values() and accept() look them up. accept() reads the form back,
 * checks it and writes it. The discount, card type and price list grids stand apart: their changes
 * go to the database as they are made, so Cancel does not take them back.
 */
#include "console/app/fconfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>

#include "common/display_texts.h"
#include "console/app/fmenuitem.h"
#include "console/app/freceipt.h"
#include "console/app/print.h"
#include "console/bills/receipt.h"
#include "console/commands/server_main.h"
#include "console/data/data_module.h"
#include "console/data/query_rows.h"
#include "console/sessions/price_rounding.h"
#include "engine/components/framework/field.h"
#include "platform/gui/code_page_check.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/locale_format.h"

namespace orlo::console {
namespace {

// The order is shared with kReceiptWordLabels and with receiptWords in the form values: index 4 is
// the control eramountdue, the label "Amount due" and receiptWords[4]. A change of order in one
// needs the same in the others.
constexpr std::array<const char*, 9> kReceiptWordControls = {
    "ervat",     "erquantity", "erpriceunit", "erpricetotal", "eramountdue",
    "ervatbase", "ervatrate",  "erpaid",      "ercash"};
constexpr std::array<const char*, 9> kReceiptWordLabels = {
    "VAT", "Qty", "Price/unit", "Total", "Amount due", "Base", "VAT rate", "Paid", "Cash"};

QString Q(const std::string& text) {
    return platform::FromAnsi(text);
}

bool ComputedCell(TariffGrid grid, int row, int column) {
    return IsComputedTariffCell(grid, {row, column});
}

// A tariff grid's keys: Enter moves on (adding a row after the last cell), and moving
// sideways passes over the computed cells.
class TariffTableWidget final : public QTableWidget {
  public:
    TariffTableWidget(TariffGrid grid, std::function<void(QTableWidget*)> add)
        : QTableWidget(0, 3), grid_(grid), add_(std::move(add)) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // While a cell is being edited, or with no current cell, the key keeps its usual meaning.
        if (!enter || state() == EditingState || currentRow() < 0) {
            QTableWidget::keyPressEvent(event);
            return;
        }
        EnterPressed();
    }
    // Enter in a cell's editor confirms the text and moves on as Enter in the grid does.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTableWidget::closeEditor(editor, hint);
        // Qt's delegate gives this hint for Enter, after committing the text; Tab and Escape come
        // with other hints and so do not move on here.
        if (hint == QAbstractItemDelegate::SubmitModelCache) EnterPressed();
    }
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        // Up, Down, Tab and the like keep Qt's behaviour; Left and Right ask TariffCellBeside()
        // for the next cell, with -1 or 1 as the step.
        if ((action != MoveLeft && action != MoveRight) || !currentIndex().isValid())
            return QTableWidget::moveCursor(action, modifiers);
        const TariffCell to =
            TariffCellBeside(grid_, {currentRow(), currentColumn()}, action == MoveRight ? 1 : -1);
        return model()->index(to.row, to.column);
    }

  private:
    void EnterPressed() {
        if (const auto next =
                TariffCellAfterEnter(grid_, rowCount(), {currentRow(), currentColumn()}))
            setCurrentCell(next->row, next->column);
        else
            add_(this);
    }

    TariffGrid grid_;
    std::function<void(QTableWidget*)> add_;
};

// The editor of a live grid's cell starts from the cell's plain value and hands what
// was typed to the dialog, which parses it and writes the row.
class LiveCellDelegate final : public QStyledItemDelegate {
  public:
    LiveCellDelegate(std::function<QString(int, int)> editText,
                     std::function<void(int, int, const QString&)> commit, QObject* parent)
        : QStyledItemDelegate(parent), editText_(std::move(editText)), commit_(std::move(commit)) {}
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The displayed text may be formatted, so the editor's text comes from the dialog and not
        // from the model.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(editText_(index.row(), index.column()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        // The model is not written here: the commit callback updates the row and redraws the grid,
        // so a refused text leaves the displayed cell as it was.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            commit_(index.row(), index.column(), line->text());
    }

  private:
    std::function<QString(int, int)> editText_;
    std::function<void(int, int, const QString&)> commit_;
};

Qt::Alignment AlignmentOf(LiveCellKind kind) {
    return Qt::AlignVCenter | (kind == LiveCellKind::kText ? Qt::AlignLeft : Qt::AlignRight);
}

}  // namespace

Tfconfig::Tfconfig(Tdata& data, const ConsoleConfig& config, ServerMessages& messages,
                   const QStringList& fonts, std::function<void()> restart, QWidget* parent)
    : QDialog(parent),
      data_(data),
      config_(config),
      messages_(messages),
      fonts_(fonts),
      restart_(std::move(restart)) {
    // ConfigFormFrom() gets the font names in the ANSI code page, like the other form texts.
    // values_ has to be complete before the pages are built, since they read their starting
    // contents from it.
    std::vector<std::string> fontNames;
    for (const QString& font : fonts) fontNames.push_back(platform::ToAnsi(font));
    values_ = ConfigFormFrom(config, fontNames);
    setWindowTitle(tr("Configuration"));
    auto* layout = new QVBoxLayout(this);
    pagecontrol_ = new QTabWidget(this);
    // The tab order is a contract: accept() uses a fault's page number directly as the tab index,
    // so a page moved here would send the operator to the wrong tab.
    pagecontrol_->addTab(CommonPage(), tr("Common"));
    pagecontrol_->addTab(PricePolicyPage(), tr("Price policy"));
    pagecontrol_->addTab(DiscountsPage(), tr("Discounts"));
    pagecontrol_->addTab(BillingPage(), tr("Billing"));
    pagecontrol_->addTab(PriceListPage(), tr("Price list"));
    pagecontrol_->setCurrentIndex(kConfigCommon);
    layout->addWidget(pagecontrol_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfconfig::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets the starting state once the pages are built: Check() connects its boxes after setting
    // them, so their initial values did not trigger it.
    Enable();
}

// Gives null for an unknown name. Enable() allows for that, while Values() casts and uses the
// result directly, so a name it reads must have been registered.
QWidget* Tfconfig::Control(const std::string& name) const {
    const auto found = controls_.find(name);
    return found == controls_.end() ? nullptr : found->second;
}

QLineEdit* Tfconfig::Edit(const char* name, const std::string& text, int maxLength) {
    auto* edit = new QLineEdit(Q(text), this);
    // A limit of 0 or less leaves Qt's own. Setting a limit also cuts a longer stored text: with
    // 3, "ABCDE" becomes "ABC".
    if (maxLength > 0) edit->setMaxLength(maxLength);
    controls_[name] = edit;
    return edit;
}

QCheckBox* Tfconfig::Check(const char* name, const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption);
    // Set before the signal is connected, so that Enable() does not run in the middle of building
    // the pages.
    box->setChecked(checked);
    controls_[name] = box;
    connect(box, &QCheckBox::toggled, this, &Tfconfig::Enable);
    return box;
}

QComboBox* Tfconfig::RoundingList(const char* name, int index) {
    auto* list = new QComboBox;
    // The entries stand in the order of the modes 0 to 6, so the list's index is the rounding mode
    // itself.
    for (std::int32_t mode = 0; mode < 7; ++mode)
        list->addItem(Q(std::string(RoundingStepText(mode))));
    list->setCurrentIndex(index);
    controls_[name] = list;
    return list;
}

QComboBox* Tfconfig::VatList(const char* name, int index) {
    auto* list = new QComboBox;
    list->addItems({"0", "1", "2"});
    list->setCurrentIndex(index);
    controls_[name] = list;
    return list;
}

QWidget* Tfconfig::CommonPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow(tr("Company:"), Edit("ecompany", values_.company));
    form->addRow(tr("Free minutes:"), Edit("efree", values_.freeMinutes));
    form->addRow(tr("Minimum minutes:"), Edit("emin", values_.minMinutes));
    auto* every = new QHBoxLayout;
    every->addWidget(Edit("emultiple", values_.multipleMinutes));
    every->addWidget(new QLabel(tr("minutes")));
    form->addRow(tr("and then count every"), every);
    form->addRow(tr("Price rounding:"), RoundingList("cbrounding", values_.rounding));
    form->addRow(Check("cbundo", tr("Enable \"Undo\" function"), values_.undo));
    form->addRow(Check("cbocn", tr("Only current user name in review"), values_.ocn));
    form->addRow(Check("cbrpreview", tr("Require password for reviews"), values_.rpreview));
    form->addRow(Check("cbregisteredcustomers",
                       tr("Registered customers (it is required e.g. in Italy)"),
                       values_.registeredCustomers));
    // The port has no row on the page, yet Values() reads it, so a hidden field carries the value
    // through to the next save. Its parent is the dialog and no layout takes it, so without hide()
    // it would show up loose in the window.
    QLineEdit* port = Edit("lewwwport", values_.wwwPort);
    port->hide();
    return page;
}

// Makes one tariff grid and fills it from the form's rows. The computed cells are worked out once
// before the change signal is connected; after that an edit in a cell that is not computed works
// them out again.
QTableWidget* Tfconfig::TariffTable(const char* name, TariffGrid grid,
                                    const std::vector<TariffGridRow>& rows) {
    auto* table =
        new TariffTableWidget(grid, [this, grid](QTableWidget* self) { AddTariffRow(self, grid); });
    const QString symbol = Q(platform::UserNumberFormat().currency_symbol);
    const QString unit = grid == TariffGrid::kElapsedTime ? "min" : "h";
    table->setHorizontalHeaderLabels(
        {tr("From [%1]").arg(unit), tr("To [%1]").arg(unit), tr("Price [%1/h]").arg(symbol)});
    table->verticalHeader()->hide();
    for (const TariffGridRow& row : rows) {
        const int at = table->rowCount();
        table->insertRow(at);
        table->setItem(at, 0, new QTableWidgetItem(Q(row.from)));
        table->setItem(at, 1, new QTableWidgetItem(Q(row.to)));
        table->setItem(at, 2, new QTableWidgetItem(Q(row.price)));
    }
    controls_[name] = table;
    RefreshTo(table, grid);
    connect(table, &QTableWidget::itemChanged, this, [this, table, grid](QTableWidgetItem* item) {
        // A change in a computed cell is a result, not an input, so it starts no new computation.
        if (!ComputedCell(grid, item->row(), item->column())) RefreshTo(table, grid);
    });
    return table;
}

namespace {

std::vector<TariffGridRow> TableRows(const QTableWidget* table) {
    std::vector<TariffGridRow> rows;
    const auto text = [table](int row, int column) {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? platform::ToAnsi(item->text()) : std::string();
    };
    for (int row = 0; row < table->rowCount(); ++row)
        rows.push_back({text(row, 0), text(row, 1), text(row, 2)});
    return rows;
}

}  // namespace

// Brings the computed From and To cells in line with the typed ones: the rows are read out,
// FillToColumn() completes them, and the results go back to the computed cells alone, so typed
// text is not touched.
void Tfconfig::RefreshTo(QTableWidget* table, TariffGrid grid) {
    std::vector<TariffGridRow> rows = TableRows(table);
    FillToColumn(grid, rows);
    // Setting items and text below would fire itemChanged and lead back into this method. Only the
    // table's own signals are blocked; the model still tells the view to repaint.
    const QSignalBlocker quiet(table);
    const QColor face = palette().color(QPalette::Button);
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < 3; ++column) {
            QTableWidgetItem* item = table->item(row, column);
            if (!item) table->setItem(row, column, item = new QTableWidgetItem);
            if (!ComputedCell(grid, row, column)) continue;
            // Assumes that a computed cell is not in the Price column: whatever is not column 0
            // gets the To text.
            item->setText(Q(column == 0 ? rows[row].from : rows[row].to));
            item->setFlags(Qt::ItemIsEnabled);
            item->setBackground(face);
        }
    }
}

void Tfconfig::AddTariffRow(QTableWidget* table, TariffGrid grid) {
    const int last = table->rowCount() - 1;
    const auto filled = [table, last](int column) {
        return table->item(last, column) && !table->item(last, column)->text().isEmpty();
    };
    // An unused last row is taken again instead of adding another: with rows 0 and 1, and From or
    // Price filled in row 1, row 2 is inserted; with both empty, row 1 stays the target. The test
    // for an empty table comes first, since last is then -1 and there is no cell to look at.
    if (last < 0 || filled(0) || filled(2)) table->insertRow(last + 1);
    const int row = table->rowCount() - 1;
    for (int column = 0; column < 3; ++column) table->setItem(row, column, new QTableWidgetItem);
    RefreshTo(table, grid);
    // Puts the cursor where typing can start: in From, or in Price when From is computed.
    table->setCurrentCell(row, ComputedCell(grid, row, 0) ? 2 : 0);
    table->setFocus();
}

void Tfconfig::DeleteTariffRow(QTableWidget* table, TariffGrid grid) {
    // The last remaining row stays, so deleting cannot empty the grid.
    if (table->rowCount() <= 1) return;
    const int row = std::max(table->currentRow(), 0);
    table->removeRow(row);
    RefreshTo(table, grid);
    // After deleting index 2 of three rows, two remain and the cursor goes to min(2, 1), row 1. A
    // row deleted further up leaves the cursor at the same index, on the row that moved up.
    table->setCurrentCell(std::min(row, table->rowCount() - 1), 2);
}

QWidget* Tfconfig::PricePolicyPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    rbprice1_ = new QRadioButton(tr("All day long same price per hour:"));
    rbprice2_ = new QRadioButton(tr("Price depends on elapsed time"));
    rbprice3_ = new QRadioButton(tr("Price depends on time of day"));
    // A price mode that matches none of the three leaves the buttons unchecked, and Values() then
    // gives 0.
    rbprice1_->setChecked(values_.priceMode == kPricePerHour);
    rbprice2_->setChecked(values_.priceMode == kPriceTiers);
    rbprice3_->setChecked(values_.priceMode == kPriceDayBands);
    const QString symbol = Q(platform::UserNumberFormat().currency_symbol);
    auto* hour = new QHBoxLayout;
    hour->addWidget(Edit("epriceperhour", values_.pricePerHour, 10));
    hour->addWidget(new QLabel(symbol));
    // Adding the buttons gives them the page as common parent, which makes Qt treat them as one
    // exclusive group.
    grid->addWidget(rbprice1_, 0, 0);
    grid->addLayout(hour, 0, 1);
    grid->addWidget(rbprice2_, 1, 0);
    grid->addWidget(rbprice3_, 1, 1);
    // Builds one tariff column: caption, grid and its two buttons. The buttons are registered
    // under the grid's name plus ".add" and ".delete", which lets Enable() switch them together
    // with the grid. The handlers copy the table pointer and the kind, as these locals are gone
    // when a click comes.
    const auto tariff = [&](const char* name, TariffGrid kind,
                            const std::vector<TariffGridRow>& rows, const QString& caption,
                            int column) {
        auto* box = new QVBoxLayout;
        box->addWidget(new QLabel(caption));
        QTableWidget* table = TariffTable(name, kind, rows);
        box->addWidget(table);
        auto* buttons = new QHBoxLayout;
        auto* add = new QPushButton(tr("Add"));
        auto* remove = new QPushButton(tr("Delete"));
        buttons->addWidget(add);
        buttons->addWidget(remove);
        box->addLayout(buttons);
        connect(add, &QPushButton::clicked, this,
                [this, table, kind] { AddTariffRow(table, kind); });
        connect(remove, &QPushButton::clicked, this,
                [this, table, kind] { DeleteTariffRow(table, kind); });
        controls_[std::string(name) + ".add"] = add;
        controls_[std::string(name) + ".delete"] = remove;
        grid->addLayout(box, 2, column);
        return table;
    };
    sgprice2_ = tariff("sgprice2", TariffGrid::kElapsedTime, values_.tiers,
                       tr("Price depends on elapsed time:"), 0);
    sgprice3_ = tariff("sgprice3", TariffGrid::kTimeOfDay, values_.bands,
                       tr("Price depends on time of day:"), 1);
    grid->addWidget(
        Check("cbprintedpages", tr("Automatically charge for printed pages"), values_.printedPages),
        3, 0, 1, 2);
    const auto perPage = [&](const char* name, const std::string& text, const QString& caption,
                             int row) {
        grid->addWidget(new QLabel(caption), row, 0);
        auto* line = new QHBoxLayout;
        line->addWidget(Edit(name, text, 10));
        line->addWidget(new QLabel(symbol));
        grid->addLayout(line, row, 1);
    };
    perPage("epriceperpagem", values_.pricePerPageM, tr("Price per page (BW):"), 4);
    perPage("epriceperpagec", values_.pricePerPageC, tr("Price per page (Color):"), 5);
    // Connected after the starting state is set, for the same reason as the check boxes. A change
    // of mode fires this twice, for the button going off and the one going on; the second run of
    // Enable() settles the result, as it works from the current states.
    for (QRadioButton* button : {rbprice1_, rbprice2_, rbprice3_})
        connect(button, &QRadioButton::toggled, this, &Tfconfig::Enable);
    return page;
}

// Redraws the whole grid from grid.rows. Table row n stands for grid.rows[n], which DeleteLive()
// and CommitLive() depend on when they turn a table row into an index.
void Tfconfig::ShowLive(LiveGrid& grid) {
    const QSignalBlocker quiet(grid.widget);
    grid.widget->setRowCount(static_cast<int>(grid.rows.size()));
    for (int row = 0; row < grid.widget->rowCount(); ++row) {
        for (int column = 0; column < grid.widget->columnCount(); ++column) {
            const LiveCellKind kind = grid.table->columns[column].kind;
            auto* item = new QTableWidgetItem(Q(LiveCellText(kind, grid.rows[row].cells[column])));
            item->setTextAlignment(AlignmentOf(kind));
            grid.widget->setItem(row, column, item);
        }
    }
}

void Tfconfig::AddLive(LiveGrid& grid) {
    grid.rows.push_back(EmptyLiveRow(*grid.table));
    ShowLive(grid);
    grid.widget->setCurrentCell(grid.widget->rowCount() - 1, 0);
    grid.widget->setFocus();
}

// The current row goes from its table at once, without a question.
void Tfconfig::DeleteLive(LiveGrid& grid) {
    const int row = grid.widget->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= grid.rows.size()) return;
    try {
        // The database goes first: if it refuses, the row stays in memory and on screen.
        DeleteLiveRow(data_, *grid.table, grid.rows[row]);
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
        return;
    }
    grid.rows.erase(grid.rows.begin() + row);
    ShowLive(grid);
}

// A typed cell: the row is written as soon as it is complete; a text that is not a value,
// or a row its table refuses, leaves the row as it was.
void Tfconfig::CommitLive(LiveGrid& grid, int row, int column, const QString& text) {
    if (row < 0 || static_cast<std::size_t>(row) >= grid.rows.size()) return;
    if (!platform::TextFitsCodePage(text)) {
        // Text that does not fit the code page is dropped, and the redraw shows the old value
        // again.
        ShowLive(grid);
        return;
    }
    const auto value = ParseLiveCell(grid.table->columns[column].kind, platform::ToAnsi(text));
    if (!value) {
        // No redraw is needed: the delegate has not written to the table, so the old text is still
        // in the cell.
        messages_.ErrorBox("'" + platform::ToAnsi(text) + "' is not a valid value");
        return;
    }
    // The change is tried on a copy; grid.rows takes it over only after PostLiveRow() has
    // returned, so an exception leaves the old row for the redraw.
    LiveRow changed = grid.rows[row];
    changed.cells[column] = *value;
    try {
        PostLiveRow(data_, *grid.table, changed);
        grid.rows[row] = std::move(changed);
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
    ShowLive(grid);
}

QWidget* Tfconfig::DiscountsPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    // Builds one live grid with its buttons. The delegate and the click handlers hold the grid by
    // reference, so it must be a member such as discounts_ and not a local, or it would be gone
    // when they run.
    const auto group = [&](const QString& caption, const char* name, const QStringList& titles,
                           LiveGrid& grid) {
        auto* box = new QGroupBox(caption);
        auto* inner = new QVBoxLayout(box);
        auto* table = new QTableWidget(0, static_cast<int>(titles.size()));
        table->setHorizontalHeaderLabels(titles);
        table->verticalHeader()->hide();
        grid.widget = table;
        table->setItemDelegate(new LiveCellDelegate(
            [this, &grid](int row, int column) {
                return Q(LiveCellEditText(grid.table->columns[column].kind,
                                          grid.rows[row].cells[column]));
            },
            [this, &grid](int row, int column, const QString& text) {
                CommitLive(grid, row, column, text);
            },
            table));
        // A failed load is reported and the page is still built, with whatever rows the grid
        // already had.
        try {
            grid.rows = LoadLiveRows(data_, *grid.table);
        } catch (const std::exception& error) {
            messages_.ErrorBox(error.what());
        }
        ShowLive(grid);
        inner->addWidget(table);
        auto* buttons = new QHBoxLayout;
        auto* addButton = new QPushButton(tr("Add"));
        auto* deleteButton = new QPushButton(tr("Delete"));
        buttons->addWidget(addButton);
        buttons->addWidget(deleteButton);
        buttons->addStretch();
        inner->addLayout(buttons);
        connect(addButton, &QPushButton::clicked, this, [this, &grid] { AddLive(grid); });
        connect(deleteButton, &QPushButton::clicked, this, [this, &grid] { DeleteLive(grid); });
        controls_[name] = table;
        controls_[std::string(name) + ".add"] = addButton;
        controls_[std::string(name) + ".delete"] = deleteButton;
        layout->addWidget(box);
    };
    // The tables must be set before group() runs, as loading and drawing the rows go through
    // grid.table.
    discounts_.table = &DiscountTable();
    cardTypes_.table = &CardTypeTable();
    group(tr(" Sole discounts "), "dbgdiscount", {tr("Description"), tr("Discount")}, discounts_);
    group(tr(" Prepaid cards "), "dbgcardtype", {tr("Description"), tr("Minutes"), tr("Price")},
          cardTypes_);
    return page;
}

QWidget* Tfconfig::BillingPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    auto* receipt = new QGroupBox(tr(" Receipt "));
    auto* receiptForm = new QFormLayout(receipt);
    const auto memo = [&](const std::string& text) {
        auto* edit = new QPlainTextEdit(Q(text));
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setMaximumHeight(60);
        return edit;
    };
    // TypedReceiptLines() prepares the stored text for editing and StoredReceiptLines() in
    // Values() turns it back, so the two have to be used as a pair.
    mbheader_ = memo(TypedReceiptLines(values_.receiptHeader));
    mbfooter_ = memo(TypedReceiptLines(values_.receiptFooter));
    receiptForm->addRow(tr("Header:"), mbheader_);
    controls_["mbheader"] = mbheader_;
    for (std::size_t i = 0; i < kReceiptWordControls.size(); ++i) {
        auto* label = new QLabel(tr(kReceiptWordLabels[i]));
        receiptForm->addRow(label, Edit(kReceiptWordControls[i], values_.receiptWords[i], 20));
        // The label is registered too, so that Enable() can grey the VAT words' captions along
        // with their fields.
        controls_[std::string(kReceiptWordControls[i]) + ".label"] = label;
    }
    receiptForm->addRow(tr("Footer:"), mbfooter_);
    controls_["mbfooter"] = mbfooter_;
    auto* font = new QComboBox;
    font->addItems(fonts_);
    // A configured font that is not in the list gives -1 from findText(), the same as no font:
    // nothing is selected and Values() leaves fontName unset.
    font->setCurrentIndex(values_.fontName ? font->findText(Q(*values_.fontName)) : -1);
    controls_["cbfont"] = font;
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(font, 1);
    fontRow->addWidget(Edit("esize", values_.fontSize, 2));
    fontRow->addWidget(new QLabel("pt"));
    receiptForm->addRow(tr("Font:"), fontRow);
    bbpreview_ = new QPushButton(tr("Preview"));
    bbpreview_->setEnabled(false);  // until the preview's parts are set
    connect(bbpreview_, &QPushButton::clicked, this, &Tfconfig::Preview);
    controls_["bbpreview"] = bbpreview_;
    receiptForm->addRow(bbpreview_);
    layout->addWidget(receipt);

    auto* settings = new QGroupBox(tr(" Settings "));
    auto* form = new QFormLayout(settings);
    form->addRow(Check("cbvat", tr("Use VAT"), values_.vat));
    form->addRow(tr("VAT rate 1:"), Edit("evat1", values_.vat1));
    form->addRow(tr("VAT rate 2:"), Edit("evat2", values_.vat2));
    form->addRow(Check("cbdualcurrency", tr("Use dual currencies"), values_.dualCurrency));
    form->addRow(tr("Second currency:"), Edit("edccurrency", values_.dcCurrency, 3));
    form->addRow(tr("Exchange rate:"), Edit("edcrate", values_.dcRate));
    form->addRow(tr("Rounding:"), RoundingList("cbdcrounding", values_.dcRounding));
    form->addRow(tr("Computer:"), Edit("eititle", values_.computerItem, 30));
    form->addRow(tr("VAT code:"), VatList("cbivat", values_.computerVat));
    form->addRow(tr("Print (BW):"), Edit("eptitlem", values_.printItemMono, 40));
    form->addRow(tr("Print (Color):"), Edit("eptitlec", values_.printItemColor, 40));
    form->addRow(tr("VAT code:"), VatList("cbpvat", values_.printVat));
    layout->addWidget(settings);
    return page;
}

QWidget* Tfconfig::PriceListPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    dbgpricelist_ = new QTableWidget(0, 4);
    dbgpricelist_->setHorizontalHeaderLabels(
        {tr("Category"), tr("Item"), tr("Abbrev."), tr("Price")});
    dbgpricelist_->verticalHeader()->hide();
    // Nothing is typed into this grid: adding and editing go through the Tfmenuitem dialog, and
    // the grid is then read again.
    dbgpricelist_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgpricelist_->setSelectionBehavior(QAbstractItemView::SelectRows);
    controls_["dbgpricelist"] = dbgpricelist_;
    layout->addWidget(dbgpricelist_);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* name, const QString& caption, void (Tfconfig::*action)()) {
        auto* push = new QPushButton(caption);
        buttons->addWidget(push);
        connect(push, &QPushButton::clicked, this, action);
        controls_[std::string("dbgpricelist.") + name] = push;
    };
    button("add", tr("Add"), &Tfconfig::AddPriceListItem);
    button("edit", tr("Edit"), &Tfconfig::EditPriceListItem);
    button("delete", tr("Delete"), &Tfconfig::DeletePriceListItem);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(dbgpricelist_, &QTableWidget::cellDoubleClicked, this, &Tfconfig::EditPriceListItem);
    RefreshPriceList();
    return page;
}

void Tfconfig::RefreshPriceList() {
    try {
        // The assignment happens once the rows have been read completely, so after a failure
        // priceList_ keeps its former contents and the grid is redrawn from them.
        priceList_ = ReadRows<PriceListRow>(
            data_.sql2(),
            "select CATEGORY, ITEM, ABBREV, PRICE, VAT\r\nfrom PRICELIST\r\norder by CATEGORY, "
            "ITEM",
            {}, [](engine::TZEMQuery& query) {
                return PriceListRow{
                    query.FieldByName("CATEGORY").GetAsString(),
                    query.FieldByName("ITEM").GetAsString(),
                    query.FieldByName("ABBREV").GetAsString(),
                    common::Money::FromDouble(query.FieldByName("PRICE").GetAsFloat()),
                    query.FieldByName("VAT").GetAsInteger()};
            });
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
    dbgpricelist_->setRowCount(static_cast<int>(priceList_.size()));
    for (int row = 0; row < dbgpricelist_->rowCount(); ++row) {
        const PriceListRow& item = priceList_[row];
        // The VAT code has no column, but it stays in priceList_ because EditPriceListItem()
        // passes it to the editor.
        const std::string cells[] = {item.category, item.item, item.abbrev,
                                     common::MoneyText(item.price)};
        for (int column = 0; column < 4; ++column) {
            auto* cell = new QTableWidgetItem(Q(cells[column]));
            cell->setTextAlignment(Qt::AlignVCenter |
                                   (column == 3 ? Qt::AlignRight : Qt::AlignLeft));
            dbgpricelist_->setItem(row, column, cell);
        }
    }
}

const Tfconfig::PriceListRow* Tfconfig::CurrentPriceListRow() const {
    const int row = dbgpricelist_->currentRow();
    // The pointer leads into priceList_ and must not be used after RefreshPriceList(), so callers
    // finish with it before they refresh. It is null when no row is current.
    return row >= 0 && static_cast<std::size_t>(row) < priceList_.size() ? &priceList_[row]
                                                                         : nullptr;
}

void Tfconfig::AddPriceListItem() {
    const PriceListRow* current = CurrentPriceListRow();
    Tfmenuitem editor(data_, config_, messages_, this);
    // The current row's category is passed on for the new item; without a row it is empty. The
    // list is read again only if the editor returns true.
    if (editor.logic().AddPriceListItem(current ? current->category : std::string()))
        RefreshPriceList();
}

void Tfconfig::EditPriceListItem() {
    const PriceListRow* current = CurrentPriceListRow();
    if (!current) return;
    Tfmenuitem editor(data_, config_, messages_, this);
    if (editor.logic().EditPriceListItem(current->category, current->item, current->abbrev,
                                         current->vat, PriceEditText(current->price)))
        RefreshPriceList();
}

void Tfconfig::DeletePriceListItem() {
    const PriceListRow* current = CurrentPriceListRow();
    if (!current ||
        !messages_.ConfirmationBox("Do you want to delete item\r\n" + current->item + " ?", false))
        return;
    try {
        // The qualifier is needed: inside the class the plain name means this method, not the free
        // function that takes the data module.
        console::DeletePriceListItem(data_, current->item);
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
    }
    // After a failure the list is read again as well, so the grid does not rest on an assumed
    // deletion.
    RefreshPriceList();
}

// Derives the enabled state of the dependent fields from the buttons and boxes. It changes no
// contents, so a disabled field keeps its text and Values() still reads it.
void Tfconfig::Enable() {
    const auto enable = [this](const char* name, bool on) {
        if (QWidget* control = Control(name)) control->setEnabled(on);
    };
    if (rbprice1_) {
        enable("epriceperhour", rbprice1_->isChecked());
        for (const char* name : {"sgprice2", "sgprice2.add", "sgprice2.delete"})
            enable(name, rbprice2_->isChecked());
        for (const char* name : {"sgprice3", "sgprice3.add", "sgprice3.delete"})
            enable(name, rbprice3_->isChecked());
    }
    const auto checked = [this](const char* name) {
        const auto* box = static_cast<QCheckBox*>(Control(name));
        return box && box->isChecked();
    };
    for (const char* name : {"epriceperpagem", "epriceperpagec"})
        enable(name, checked("cbprintedpages"));
    // The VAT codes, the two rates and the VAT words of the receipt go together; the names ending
    // in .label come from BillingPage().
    for (const char* name : {"evat1", "evat2", "cbivat", "cbpvat", "ervat", "ervat.label",
                             "ervatrate", "ervatrate.label", "ervatbase", "ervatbase.label"})
        enable(name, checked("cbvat"));
    for (const char* name : {"edccurrency", "edcrate", "cbdcrounding"})
        enable(name, checked("cbdualcurrency"));
}

// Reads the whole form back, disabled fields included. It needs the pages to be built, as the
// casts do not check for a missing control.
ConfigFormValues Tfconfig::Values() const {
    const auto text = [this](const char* name) {
        return platform::ToAnsi(static_cast<QLineEdit*>(Control(name))->text());
    };
    const auto checked = [this](const char* name) {
        return static_cast<QCheckBox*>(Control(name))->isChecked();
    };
    const auto index = [this](const char* name) {
        return static_cast<QComboBox*>(Control(name))->currentIndex();
    };
    ConfigFormValues v;
    v.company = text("ecompany");
    v.freeMinutes = text("efree");
    v.minMinutes = text("emin");
    v.multipleMinutes = text("emultiple");
    v.rounding = index("cbrounding");
    v.undo = checked("cbundo");
    v.ocn = checked("cbocn");
    v.rpreview = checked("cbrpreview");
    v.registeredCustomers = checked("cbregisteredcustomers");
    v.wwwPort = text("lewwwport");
    v.priceMode = rbprice1_->isChecked()   ? kPricePerHour
                  : rbprice2_->isChecked() ? kPriceTiers
                  : rbprice3_->isChecked() ? kPriceDayBands
                                           : 0;
    v.pricePerHour = text("epriceperhour");
    v.tiers = TableRows(sgprice2_);
    v.bands = TableRows(sgprice3_);
    v.printedPages = checked("cbprintedpages");
    v.pricePerPageM = text("epriceperpagem");
    v.pricePerPageC = text("epriceperpagec");
    v.receiptHeader = StoredReceiptLines(platform::ToAnsi(mbheader_->toPlainText()));
    v.receiptFooter = StoredReceiptLines(platform::ToAnsi(mbfooter_->toPlainText()));
    for (std::size_t i = 0; i < kReceiptWordControls.size(); ++i)
        v.receiptWords[i] = text(kReceiptWordControls[i]);
    const auto* font = static_cast<QComboBox*>(Control("cbfont"));
    if (font->currentIndex() >= 0) v.fontName = platform::ToAnsi(font->currentText());
    v.fontSize = text("esize");
    v.vat = checked("cbvat");
    v.vat1 = text("evat1");
    v.vat2 = text("evat2");
    v.dualCurrency = checked("cbdualcurrency");
    v.dcCurrency = text("edccurrency");
    v.dcRate = text("edcrate");
    v.dcRounding = index("cbdcrounding");
    v.computerItem = text("eititle");
    v.computerVat = index("cbivat");
    v.printItemMono = text("eptitlem");
    v.printItemColor = text("eptitlec");
    v.printVat = index("cbpvat");
    return v;
}

void Tfconfig::SetPreview(ConfigReceiptPreview preview) {
    preview_ = std::move(preview);
    bbpreview_->setEnabled(true);
}

std::string Tfconfig::PreviewText() const {
    // The text comes from the form as it stands, unsaved changes included. Without a clock the
    // time given is 0.
    return PreviewReceiptText(ConfigFormPreview(Values(), config_), 123, preview_.user,
                              preview_.now ? preview_.now() : 0, preview_.shortVersion);
}

void Tfconfig::Preview() {
    const ConsoleConfig fields = ConfigFormPreview(Values(), config_);
    const std::string text = PreviewText();
    // The handlers hold copies of the text and font settings, so the printout uses what the window
    // was opened with. A missing printer or setup callback makes the matching handler do nothing.
    Tfreceipt window(
        [this, fields, text] {
            if (preview_.printing)
                preview_.printing->PrintReceiptText(text, fields.ReceiptFontName,
                                                    fields.ReceiptFontSize);
        },
        [this] {
            if (preview_.printSetup) preview_.printSetup();
        },
        this);
    window.SetReceipt(text);
    window.exec();
}

void Tfconfig::accept() {
    // Checked before Values(), which turns the texts into the ANSI code page.
    if (!platform::FormTextsFitCodePage(*this)) return;
    const ConfigFormValues values = Values();
    const std::vector<ConfigFault> faults = CheckConfigForm(values);
    if (!faults.empty()) {
        // Faults are handled one at a time: the first is shown, and the next OK checks the form
        // afresh.
        const ConfigFault& first = faults.front();
        // The tab is turned first, since a widget on a hidden page cannot take the focus.
        pagecontrol_->setCurrentIndex(first.page);
        QWidget* control = Control(first.control);
        control->setFocus();
        // A fault in a tariff grid can also name its row; for another control, or a negative row,
        // setting the focus is enough.
        if (auto* table = qobject_cast<QTableWidget*>(control); table && first.row >= 0)
            table->setCurrentCell(first.row, 0);
        QApplication::beep();
        messages_.ErrorBox(ConfigFaultMessage(values, first));
        return;
    }
    try {
        // A failed write keeps the dialog open with the typed values, so the operator can try
        // again.
        WriteConfigKeys(data_, ConfigFormKeyTexts(values, config_));
    } catch (const std::exception& error) {
        messages_.ErrorBox(error.what());
        return;
    }
    messages_.InformationBox("Configuration has been saved");
    QDialog::accept();
    // Reached only after a successful save and after the dialog has been closed; an empty callback
    // is allowed.
    if (restart_) restart_();
}

}  // namespace orlo::console
