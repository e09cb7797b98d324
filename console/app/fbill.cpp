/*
 * Shows an open bill in a window where goods are added, edited, removed, merged and paid, and
 * keeps track of the windows of the open bills. A window holds only a pointer to its bill. Buttons
 * and keys become commands on seams_.bills which, payment aside, go through Run; it reports an
 * exception and then redraws the figures through Refresh. The second class maps a bill's address
 * to its window, creates it hidden, shows it on request, and must release it before the bill is
 * destroyed.
 */
#include "console/app/fbill.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/display_texts.h"
#include "console/app/dialog_parts.h"
#include "console/app/fbillsmerge.h"
#include "console/app/fedititem.h"
#include "console/app/fpay.h"
#include "console/bills/bill_items_query.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/card_number.h"
#include "console/data/console_config.h"
#include "console/data/display_handlers.h"
#include "console/sessions/computer.h"
#include "console/sessions/session_price.h"
#include "engine/components/framework/field.h"
#include "platform/qt/ansi_text.h"
#include "widgets/dataset_grid/dataset_grid_view.h"

namespace orlo::console {
namespace {

using platform::FromAnsi;

QString PagesLine(std::int32_t pages, std::int32_t correction, common::Money price) {
    return FromAnsi(common::PagesText(pages, correction)) + " " + QObject::tr("Pages") + " / " +
           FromAnsi(common::MoneyText(price));
}

QToolButton* SmallButton(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

Tfbill::Tfbill(Seams seams, OpenBill& bill, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint),
      seams_(std::move(seams)),
      bill_(&bill) {
    setModal(false);
    setWindowTitle(FromAnsi("Bill \"" + bill.name + "\""));
    BuildWidgets();
}

void Tfbill::BuildWidgets() {
    auto* layout = new QVBoxLayout(this);

    pcomputer_ = new QWidget(this);
    auto* session = new QGridLayout(pcomputer_);
    session->setContentsMargins(0, 0, 0, 0);
    const auto label = [this] { return new QLabel(this); };
    lcomputer_ = label();
    lprice_ = label();
    ltime_ = label();
    llimit_ = label();
    ldiscount_ = label();
    lprintedm_ = label();
    lprintedc_ = label();
    sbupm_ = SmallButton(Qt::UpArrow, this);
    sbdownm_ = SmallButton(Qt::DownArrow, this);
    sbupc_ = SmallButton(Qt::UpArrow, this);
    sbdownc_ = SmallButton(Qt::DownArrow, this);
    const struct {
        const char* caption;
        QLabel* value;
        QToolButton *up, *down;
    } rows[] = {{"Computer:", lcomputer_, nullptr, nullptr},
                {"Price:", lprice_, nullptr, nullptr},
                {"Time:", ltime_, nullptr, nullptr},
                {"Limit:", llimit_, nullptr, nullptr},
                {"Discount:", ldiscount_, nullptr, nullptr},
                {"Print (BW):", lprintedm_, sbupm_, sbdownm_},
                {"Print (Color):", lprintedc_, sbupc_, sbdownc_}};
    int row = 0;
    for (const auto& r : rows) {
        session->addWidget(new QLabel(tr(r.caption), this), row, 0);
        session->addWidget(r.value, row, 1);
        if (r.up != nullptr) {
            session->addWidget(r.up, row, 2);
            session->addWidget(r.down, row, 3);
        }
        ++row;
    }
    session->addWidget(new QLabel(tr("Prepaid cards:"), this), row++, 0, 1, 4);
    lbcards_ = new QListWidget(this);
    lbcards_->setMaximumHeight(60);
    session->addWidget(lbcards_, row++, 0, 1, 4);
    auto* sessionButtons = new QHBoxLayout;
    bbchange_ = new QPushButton(tr("Change"), this);
    bblogout_ = new QPushButton(tr("Logout"), this);
    bbundo_ = new QPushButton(tr("Undo"), this);
    for (QPushButton* button : {bbchange_, bblogout_, bbundo_}) sessionButtons->addWidget(button);
    session->addLayout(sessionButtons, row, 0, 1, 4);
    layout->addWidget(pcomputer_);

    auto* add = new QGridLayout;
    add->addWidget(new QLabel(tr("Abbrev."), this), 0, 0);
    add->addWidget(new QLabel(tr("Item"), this), 0, 1);
    add->addWidget(new QLabel(tr("Number"), this), 0, 2);
    eabbrev_ = new QLineEdit(this);
    eabbrev_->setMaxLength(5);
    cbitem_ = new QComboBox(this);
    enumber_ = new QLineEdit(this);
    enumber_->setMaxLength(5);
    bbadd_ = new QPushButton(tr("Add"), this);
    bbsubtract_ = new QPushButton(tr("Subtract"), this);
    add->addWidget(eabbrev_, 1, 0);
    add->addWidget(cbitem_, 1, 1);
    add->addWidget(enumber_, 1, 2);
    add->addWidget(bbadd_, 1, 3);
    add->addWidget(bbsubtract_, 1, 4);
    add->setColumnStretch(1, 1);
    layout->addLayout(add);

    BuildItemsGrid();
    layout->addWidget(dbgbill_, 1);

    auto* total = new QHBoxLayout;
    total->addWidget(new QLabel(tr("Total:"), this));
    ltotal_ = new QLabel(this);
    QFont bold = ltotal_->font();
    bold.setBold(true);
    ltotal_->setFont(bold);
    total->addWidget(ltotal_, 1);
    bbmerge_ = new QPushButton(tr("Merge bills"), this);
    bbpay_ = new QPushButton(tr("Pay"), this);
    total->addWidget(bbmerge_);
    total->addWidget(bbpay_);
    layout->addLayout(total);
    resize(460, 520);
    // Tab runs from the add panel, where the window opens, over the items and the
    // session's controls to Merge and Pay; so Shift+Tab from the abbreviation is Pay.
    const std::initializer_list<QWidget*> order{
        eabbrev_, cbitem_,  enumber_, bbadd_,    bbsubtract_, dbgbill_, sbupm_,   sbdownm_,
        sbupc_,   sbdownc_, lbcards_, bbchange_, bblogout_,   bbundo_,  bbmerge_, bbpay_};
    for (auto it = order.begin(); std::next(it) != order.end(); ++it)
        setTabOrder(*it, *std::next(it));

    for (QWidget* enter : std::initializer_list<QWidget*>{eabbrev_, cbitem_, enumber_, dbgbill_})
        enter->installEventFilter(this);
    // textEdited fires only for the user's typing, not for setText or clear, so an item picked in
    // the list can fill in its abbreviation without this lookup running again and moving the
    // choice. The index found counts in price_list_, which the combo box repeats in the same
    // order. No match clears the choice.
    connect(eabbrev_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto found = FindItemByAbbreviation(price_list_, platform::ToAnsi(text));
        cbitem_->setCurrentIndex(found ? static_cast<int>(*found) : -1);
        NumberCheck();
    });
    connect(cbitem_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(price_list_.size()))
            eabbrev_->setText(FromAnsi(price_list_[index].abbreviation));
        NumberCheck();
    });
    connect(enumber_, &QLineEdit::textChanged, this, [this] { NumberCheck(); });
    connect(bbadd_, &QPushButton::clicked, this, [this] { Add(1); });
    connect(bbsubtract_, &QPushButton::clicked, this, [this] { Add(-1); });
    connect(dbgbill_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) EditCurrentItem();
    });
    // Makes one click handler per arrow. The outer closure keeps color and step by value because
    // it outlives this function; the inner one may capture by reference because Run calls it
    // before returning.
    const auto correct = [this](bool color, int step) {
        return
            [this, color, step] { Run([&] { seams_.bills.CorrectPages(*bill_, color, step); }); };
    };
    connect(sbupm_, &QToolButton::clicked, this, correct(false, 1));
    connect(sbdownm_, &QToolButton::clicked, this, correct(false, -1));
    connect(sbupc_, &QToolButton::clicked, this, correct(true, 1));
    connect(sbdownc_, &QToolButton::clicked, this, correct(true, -1));
    // The bill and its computer are read inside the command, which Run calls only while bill_ is
    // set. The buttons sit in pcomputer_, which showEvent hides for a bill without a computer.
    connect(bblogout_, &QPushButton::clicked, this,
            [this] { Run([&] { seams_.bills.LogoutComputer(*bill_->computer); }); });
    connect(bbundo_, &QPushButton::clicked, this,
            [this] { Run([&] { seams_.bills.UndoLogout(*bill_->computer); }); });
    connect(bbchange_, &QPushButton::clicked, this, [this] {
        if (seams_.change_session) Run([&] { seams_.change_session(*bill_->computer); });
    });
    connect(bbmerge_, &QPushButton::clicked, this, [this] { Merge(); });
    connect(bbpay_, &QPushButton::clicked, this, [this] { Pay(); });
}

void Tfbill::BuildItemsGrid() {
    dbgbill_ = new widgets::DataSetGridView(this);
    widgets::DataSetTableModel& grid = dbgbill_->Model();
    grid.SetColumns({{"ITEM", tr("Item")},
                     {"NUMBER", tr("Nr.")},
                     {"PRICE", tr("Price")},
                     {"TOTAL", tr("Total")}});
    for (const char* money : {"PRICE", "TOTAL"}) {
        grid.SetFieldText(money, [this](engine::TField& field) {
            return FromAnsi(gettextasprice(field, seams_.config));
        });
    }
    dbgbill_->SetStretchColumn(0);  // the item name takes the room the figures leave
    grid.SetDataSource(&bill_->qbill.source());
}

// Must run while the bill still exists, since the grid reads its rows from the bill's dataset.
// Afterwards the null bill_ makes the handlers return early, so a window waiting for deletion can
// still receive events.
void Tfbill::Detach() {
    dbgbill_->Model().SetDataSource(nullptr);
    bill_ = nullptr;
}

// Reads the price list afresh at each show, so changed prices are picked up then. If reading fails
// the list stays empty and the combo box offers no item.
void Tfbill::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (bill_ == nullptr) return;
    try {
        price_list_ = ReadPriceListItems(seams_.data);
    } catch (const std::exception& e) {
        price_list_.clear();
        seams_.messages.ErrorBox(e.what());
    }
    cbitem_->clear();
    for (const tbillitem& item : price_list_) cbitem_->addItem(FromAnsi(ItemListText(item)));
    ResetAddPanel();
    pcomputer_->setVisible(bill_->computer != nullptr);
    if (bill_->computer != nullptr) lcomputer_->setText(FromAnsi(bill_->computer->name));
    Refresh();
}

// NumberCheck is called explicitly because textChanged stays silent when the number was already 1,
// and clearing the choice in code sends no activated signal; the buttons would otherwise keep
// their old state.
void Tfbill::ResetAddPanel() {
    eabbrev_->clear();
    cbitem_->setCurrentIndex(-1);
    enumber_->setText(QStringLiteral("1"));
    NumberCheck();
    eabbrev_->setFocus();
}

void Tfbill::NumberCheck() {
    const bool enabled =
        AddEnabled(cbitem_->currentIndex() >= 0, platform::ToAnsi(enumber_->text()));
    bbadd_->setEnabled(enabled);
    bbsubtract_->setEnabled(enabled);
}

// Takes 1 to add and -1 to subtract: the number 3 with sign -1 asks ChangeItemCount for -3. The
// button's state is tested because Enter gets here through eventFilter without a click. The panel
// is reset even after a failed command, since Run has already dealt with the exception.
void Tfbill::Add(int sign) {
    if (bill_ == nullptr || !bbadd_->isEnabled()) return;
    const tbillitem& item = price_list_[static_cast<std::size_t>(cbitem_->currentIndex())];
    const std::int32_t number = IntegerOf(platform::ToAnsi(enumber_->text())).value_or(0);
    Run([&] {
        seams_.bills.ChangeItemCount(*bill_, item.item, kGoodsItem, item.vat, item.price,
                                     sign * number);
    });
    ResetAddPanel();
}

void Tfbill::EditCurrentItem() {
    if (bill_ == nullptr) return;
    const std::optional<BillItemRow> item = bill_->qbill.CurrentItem();
    if (!item) return;
    const std::optional<std::int32_t> number =
        EditItemDialog(item->item, item->number, item->price, this);
    // The bill can be released while the dialog waits, which sets bill_ to null, hence the second
    // test. No number or an unchanged one writes nothing.
    if (!number || *number == item->number || bill_ == nullptr) return;
    Run([&] {
        seams_.bills.SetItemQuantity(bill_->number, item->item, *number);
        seams_.bills.ReloadItems(*bill_);
    });
}

void Tfbill::DeleteCurrentItem() {
    if (bill_ == nullptr) return;
    const std::optional<BillItemRow> item = bill_->qbill.CurrentItem();
    if (!item) return;
    if (!seams_.messages.ConfirmationBox("Do you want to remove the item \"" + item->item +
                                             "\"\r\nfrom the bill \"" + bill_->name + "\"?",
                                         false))
        return;
    // The bill may also be released during the question; Run tests bill_ again before it calls the
    // command, the only reader from here on.
    Run([&] {
        seams_.bills.DeleteItem(bill_->number, item->item);
        seams_.bills.ReloadItems(*bill_);
    });
}

void Tfbill::Merge() {
    if (bill_ == nullptr) return;
    const std::vector<OpenBill*> candidates = seams_.bills.MergeCandidates(*bill_);
    std::vector<std::string> names;
    // The names keep the order of the candidates, so the row picked in the dialog is an index into
    // both; a negative one means no choice.
    for (const OpenBill* candidate : candidates) names.push_back(candidate->name);
    Tfbillsmerge dialog(names, this);
    if (dialog.exec() != QDialog::Accepted || dialog.Selected() < 0 || bill_ == nullptr) return;
    OpenBill* source = candidates[static_cast<std::size_t>(dialog.Selected())];
    Run([&] { seams_.bills.MergeBills(*bill_, *source); });
}

// Does not use Run, so nothing is refreshed here and nothing reads bill_ after the dialog; payment
// can thus end with the bill released.
void Tfbill::Pay() {
    if (bill_ == nullptr) return;
    ShowPayDialog(seams_.bills, *bill_, seams_.config, seams_.messages, this);
}

// Redraws whether or not the command succeeded, since one that threw may already have changed
// something. A command may also release this very bill: Release then detaches the window, and
// Refresh, finding bill_ null, returns at once. Only exceptions derived from std::exception are
// caught.
void Tfbill::Run(const std::function<void()>& command) {
    if (bill_ == nullptr) return;
    try {
        command();
    } catch (const std::exception& e) {
        seams_.messages.ErrorBox(e.what());
    }
    Refresh();
}

// Sees keys before the watched widget does. In the grid Enter edits and Delete removes the current
// row; in the three entry fields Enter adds the item. Returning true stops the key: an Enter let
// through could reach QDialog, which clicks its default button. That holds even when Add refuses.
bool Tfbill::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == dbgbill_) {
        if (enter) EditCurrentItem();
        if (key == Qt::Key_Delete) DeleteCurrentItem();
        return enter || key == Qt::Key_Delete;
    }
    if (enter) {
        Add(1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The total is set before the early return because a bill without a computer needs it too. The
// item rows are not reloaded here, so a command that changes them has to see to that itself.
void Tfbill::Refresh() {
    if (bill_ == nullptr) return;
    const OpenBill& bill = *bill_;
    ltotal_->setText(FromAnsi(common::MoneyText(seams_.bills.BillTotal(bill))));
    const tcomputer* computer = bill.computer;
    if (computer == nullptr) return;
    const ConsoleConfig& config = seams_.config;
    lprice_->setText(FromAnsi(common::MoneyText(computer->price)));
    ldiscount_->setText(FromAnsi(common::DiscountText(computer->discount)));
    lprintedm_->setText(
        PagesLine(computer->pages_mono, computer->correction_mono,
                  PagesMonoPrice({computer->pages_mono, computer->correction_mono}, config)));
    lprintedc_->setText(
        PagesLine(computer->pages_color, computer->correction_color,
                  PagesColorPrice({computer->pages_color, computer->correction_color}, config)));
    ltime_->setText(FromAnsi(common::ElapsedText(computer->evaluation, computer->login)));
    llimit_->setText(QStringLiteral("-"));
    lbcards_->clear();
    for (const tcard& card : computer->cards) {
        lbcards_->addItem(tr("%1 (Balance: %2 / used: %3)")
                              .arg(FromAnsi(CardNumberText(card.CID)))
                              .arg(card.balance)
                              .arg(card.used));
    }
    // A running session can be changed or logged out but not undone; one that is not running can
    // only be undone, and only when config.Undo allows it. Change also needs its callback, which
    // may be empty.
    const bool running = IsRunning(*computer);
    bbchange_->setEnabled(running && static_cast<bool>(seams_.change_session));
    bblogout_->setEnabled(running);
    bbundo_->setEnabled(!running && config.Undo);
}

// ---- the windows of the open bills ----

BillWindowsOnScreen::BillWindowsOnScreen(QWidget* owner, std::function<void()> bills_changed,
                                         std::function<void(const OpenBill&)> bill_changed)
    : owner_(owner),
      bills_changed_(std::move(bills_changed)),
      bill_changed_(std::move(bill_changed)) {}

BillWindowsOnScreen::~BillWindowsOnScreen() {
    for (auto& [bill, window] : windows_) {
        // A window deleted earlier, for instance along with its owner, reads as null here. Those
        // left are detached before deletion, so that no grid still points at a bill.
        if (window.isNull()) continue;
        window->Detach();
        delete window.data();
    }
}

// Gives null both for a bill without an entry and for one whose window is already deleted, so
// callers need one test only.
Tfbill* BillWindowsOnScreen::WindowOf(const OpenBill& bill) const {
    const auto found = windows_.find(&bill);
    return found == windows_.end() ? nullptr : found->second;
}

// Needs seams_ to be set; before that no window is made. The window stays hidden until Show. The
// map key is the bill's address, so an open bill must not move in memory.
void BillWindowsOnScreen::Open(OpenBill& bill) {
    if (!seams_) return;
    windows_[&bill] = new Tfbill(*seams_, bill, owner_);
}

void BillWindowsOnScreen::Show(OpenBill& bill) {
    if (Tfbill* window = WindowOf(bill)) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void BillWindowsOnScreen::Refresh(OpenBill& bill) {
    if (Tfbill* window = WindowOf(bill)) window->Refresh();
}

// The pointer is copied before erase makes found invalid, and the entry goes before the window is
// touched, so WindowOf no longer finds it. Detach then frees the window from the bill, which the
// caller may destroy afterwards.
void BillWindowsOnScreen::Release(OpenBill& bill) {
    const auto found = windows_.find(&bill);
    if (found == windows_.end()) return;
    QPointer<Tfbill> window = found->second;
    windows_.erase(found);
    if (window.isNull()) return;
    window->Detach();
    window->hide();
    // Deletion waits for the event loop because the release may come from a command started in
    // this window, and Run still has to return through it.
    window->deleteLater();
}

void BillWindowsOnScreen::BillsChanged() {
    if (bills_changed_) bills_changed_();
}

void BillWindowsOnScreen::BillChanged(const OpenBill& bill) {
    if (bill_changed_) bill_changed_(bill);
}

std::optional<std::string> BillWindowsOnScreen::AskBillName() {
    return AskText(owner_, QObject::tr("Enter bill name"), QString());
}

}  // namespace orlo::console
