/*
 * Puts a SessionDialog's fields on screen and feeds the operator's actions back to it.
 * ShowFields() copies logic to widgets, TakeFields() copies widgets to logic, and the handlers for
 * the cards and the computer list go take, act, show, so typed text survives the refresh. The
 * showing_ flag marks a refresh in progress, when widget signals are not the operator's.
 * ShowModal() wraps one run of the dialog, and the window is itself the view through which the
 * logic asks for text and moves the focus.
 */
#include "console/app/fcomputer.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"

namespace orlo::console {
Tfcomputer::Tfcomputer(Sessions& sessions, ComputerRows& rows, ServerMessages& messages,
                       MainCommandPorts& ports, bool registeredCustomers,
                       std::vector<common::tdiscount> discounts, QWidget* parent)
    : QDialog(parent),
      logic_({sessions, rows, messages, ports, *this, registeredCustomers}, std::move(discounts)) {
    setObjectName("fcomputer");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    cbcomputer_ = new QComboBox(this);
    QFont large = cbcomputer_->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    cbcomputer_->setFont(large);
    form->addRow(tr("Computer:"), cbcomputer_);
    cbdiscount_ = new QComboBox(this);
    ldiscount_ = new QLabel(tr("Discount:"), this);
    form->addRow(ldiscount_, cbdiscount_);
    layout->addLayout(form);

    gbregisteredcustomers_ = new QGroupBox(tr(" Registered customers "), this);
    auto* customers = new QFormLayout(gbregisteredcustomers_);
    ercname_ = new QLineEdit(gbregisteredcustomers_);
    customers->addRow(tr("Customer's name:"), ercname_);
    layout->addWidget(gbregisteredcustomers_);
    // Without registered customers the group goes and the window closes up.
    gbregisteredcustomers_->setVisible(logic_.RegisteredCustomers());

    gblimit_ = new QGroupBox(tr(" Limit "), this);
    auto* limits = new QGridLayout(gblimit_);
    const QString captions[] = {tr("No limit"), tr("Time limit"), tr("Price limit"),
                                tr("Limit by the balance on the prepaid card")};
    // The button's index is the limit_kind value: 0 none, 1 time, 2 price, 3 prepaid card.
    // ShowFields(), TakeFields() and the layout rows rely on this order.
    for (int kind = 0; kind < 4; ++kind) {
        rblimit_[kind] = new QRadioButton(captions[kind], gblimit_);
        limits->addWidget(rblimit_[kind], kind, 0);
        connect(rblimit_[kind], &QRadioButton::toggled, this, [this, kind](bool on) {
            // Moving from one button to another fires toggled twice, off for the old one and on
            // for the new; only the second counts.
            if (!on || showing_) return;
            logic_.limit_kind = static_cast<std::uint8_t>(kind);
            logic_.LimitClick();
            ShowLimitEnabling();
        });
    }
    cblimitt_ = new QComboBox(gblimit_);
    // Must come before lineEdit(), which returns null for a combo box that is not editable.
    cblimitt_->setEditable(true);
    cblimitt_->lineEdit()->setMaxLength(3);
    for (const std::string& item : SessionDialog::TimeLimitItems())
        cblimitt_->addItem(platform::FromAnsi(item));
    llimitt_ = new QLabel(tr("minutes"), gblimit_);
    elimitp_ = new QLineEdit(gblimit_);
    elimitp_->setMaxLength(6);
    llimitp_ = new QLabel(QLocale::system().currencySymbol(), gblimit_);
    limits->addWidget(cblimitt_, 1, 1);
    limits->addWidget(llimitt_, 1, 2);
    limits->addWidget(elimitp_, 2, 1);
    limits->addWidget(llimitp_, 2, 2);
    layout->addWidget(gblimit_);

    auto* gbcards = new QGroupBox(tr(" Prepaid cards "), this);
    auto* cards = new QHBoxLayout(gbcards);
    lbcards_ = new QListWidget(gbcards);
    lbcards_->setMaximumHeight(90);
    cards->addWidget(lbcards_);
    auto* buttons = new QVBoxLayout();
    auto* bbcardadd = new QPushButton(tr("Add"), gbcards);
    auto* bbcardremove = new QPushButton(tr("Remove"), gbcards);
    buttons->addWidget(bbcardadd);
    buttons->addWidget(bbcardremove);
    buttons->addStretch();
    cards->addLayout(buttons);
    layout->addWidget(gbcards);
    connect(bbcardadd, &QPushButton::clicked, this, [this] {
        // ShowFields() below overwrites the widgets from the logic, so what the operator has typed
        // is taken first or it would be lost.
        TakeFields();
        logic_.AddCard();
        ShowFields();
    });
    connect(bbcardremove, &QPushButton::clicked, this, [this] {
        TakeFields();
        logic_.RemoveCard();
        ShowFields();
    });
    connect(cbcomputer_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // ShowFields() clears and refills this list, which fires the signal; without the check it
        // would be entered again through this handler.
        if (showing_) return;
        TakeFields();
        logic_.computer = index;
        logic_.ComputerChange();
        ShowFields();
    });

    AddOkCancel(*this, *layout, [this] {
        // CanClose() gets no arguments and sees the logic's fields, not the widgets, so they are
        // brought up to date first.
        TakeFields();
        return logic_.CanClose();
    });
    // Filled once, unlike the computer list, which ShowFields() rebuilds on each call.
    for (const std::string& item : logic_.DiscountItems())
        cbdiscount_->addItem(platform::FromAnsi(item));
}

void Tfcomputer::ShowFields() {
    showing_ = true;
    setWindowTitle(platform::FromAnsi(logic_.caption));
    cbcomputer_->clear();
    for (const std::string& name : logic_.computers) cbcomputer_->addItem(platform::FromAnsi(name));
    cbcomputer_->setCurrentIndex(logic_.computer);
    cbdiscount_->setCurrentIndex(logic_.discount);
    ercname_->setText(platform::FromAnsi(logic_.customer_name));
    // A kind outside 0 to 3 is shown as no limit: 7, for example, selects button 0.
    rblimit_[logic_.limit_kind < 4 ? logic_.limit_kind : 0]->setChecked(true);
    cblimitt_->setEditText(platform::FromAnsi(logic_.limit_minutes));
    elimitp_->setText(platform::FromAnsi(logic_.limit_money));
    lbcards_->clear();
    for (const auto& item : logic_.cards) lbcards_->addItem(platform::FromAnsi(item.text));
    // Clearing the list lost its current row, so the logic's selection is set again.
    lbcards_->setCurrentRow(logic_.card);
    const bool terms = logic_.TermsEnabled();
    ldiscount_->setEnabled(terms);
    cbdiscount_->setEnabled(terms);
    gblimit_->setEnabled(terms);
    ShowLimitEnabling();
    showing_ = false;
}

// A child of a disabled group stays disabled whatever is set here, so with the terms locked these
// states take effect only when the limit group is enabled again.
void Tfcomputer::ShowLimitEnabling() {
    const LimitEnabling enabling = logic_.Enabling();
    rblimit_[0]->setEnabled(enabling.none);
    rblimit_[1]->setEnabled(enabling.time);
    rblimit_[2]->setEnabled(enabling.price);
    cblimitt_->setEnabled(enabling.time_value);
    llimitt_->setEnabled(enabling.time_value);
    elimitp_->setEnabled(enabling.price_value);
    llimitp_->setEnabled(enabling.price_value);
}

void Tfcomputer::TakeFields() {
    logic_.computer = cbcomputer_->currentIndex();
    logic_.discount = cbdiscount_->currentIndex();
    logic_.customer_name = platform::ToAnsi(ercname_->text());
    logic_.limit_minutes = platform::ToAnsi(cblimitt_->currentText());
    logic_.limit_money = platform::ToAnsi(elimitp_->text());
    logic_.card = lbcards_->currentRow();
    // The buttons exclude one another, so at most one matches; with none checked the logic keeps
    // its kind.
    for (int kind = 0; kind < 4; ++kind) {
        if (rblimit_[kind]->isChecked()) logic_.limit_kind = static_cast<std::uint8_t>(kind);
    }
}

// Returns true for OK, with the widgets taken once more. After Cancel nothing more is taken, but
// what earlier events wrote to the logic stays there.
bool Tfcomputer::ShowModal() {
    ShowFields();
    PlaceDialog(*this);
    const bool ok = exec() == QDialog::Accepted;
    if (ok) TakeFields();
    return ok;
}

std::optional<std::string> Tfcomputer::InputBox(const std::string& caption,
                                                const std::string& prompt) {
    return AskText(this, platform::FromAnsi(caption), platform::FromAnsi(prompt));
}

void Tfcomputer::Focus(Field field) {
    switch (field) {
        case kComputerField:
            cbcomputer_->setFocus();
            break;
        case kTimeField:
            // A disabled widget cannot take the focus; isEnabled() is also false when the
            // surrounding limit group is disabled.
            if (cblimitt_->isEnabled()) cblimitt_->setFocus();
            break;
        case kPriceField:
            if (elimitp_->isEnabled()) elimitp_->setFocus();
            break;
        case kNameField:
            ercname_->setFocus();
            break;
    }
}

}  // namespace orlo::console
