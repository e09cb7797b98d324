/*
 * Works out what a session would cost from a start and a length. Calculate turns the chosen date
 * and time into a day number and a day fraction, passes them with the typed minutes to TestPrice,
 * and shows the result as money text.
 */
#include "console/app/fpricetest.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <exception>

#include "common/display_texts.h"
#include "console/app/dialog_parts.h"
#include "console/commands/operator_dialogs.h"
#include "console/commands/server_main.h"

namespace orlo::console {

// config is held by reference, so a later Calculate uses the settings as they are then; it must
// outlive the dialog.
Tfpricetest::Tfpricetest(const ConsoleConfig& config, ServerMessages& messages, QWidget* parent)
    : QDialog(parent), config_(config), messages_(messages) {
    setObjectName("fpricetest");
    setWindowTitle(tr("Price calculation test"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    const QDateTime now = QDateTime::currentDateTime();
    dtpdate_ = new QDateEdit(now.date(), this);
    dtptime_ = new QTimeEdit(now.time(), this);
    eminutes_ = new QLineEdit(this);
    eprice_ = new QLineEdit(this);
    eprice_->setReadOnly(true);
    form->addRow(tr("Date from:"), dtpdate_);
    form->addRow(tr("Time from:"), dtptime_);
    form->addRow(tr("Number of minutes:"), eminutes_);
    auto* bcalc = new QPushButton(tr("Calculate"), this);
    bcalc->setDefault(true);
    form->addRow(QString(), bcalc);
    form->addRow(tr("Price:"), eprice_);
    layout->addLayout(form);
    connect(bcalc, &QPushButton::clicked, this, [this] { Calculate(); });
    PlaceDialog(*this);
}

void Tfpricetest::Calculate() {
    // Days since 1899-12-30 and the fraction of a day.
    const double day = static_cast<double>(QDate(1899, 12, 30).daysTo(dtpdate_->date()));
    // Noon is 43,200,000 ms and gives 0.5; the result stays below 1.
    const double time = dtptime_->time().msecsSinceStartOfDay() / 86400000.0;
    try {
        eprice_->setText(platform::FromAnsi(
            common::MoneyText(TestPrice(day, time, platform::ToAnsi(eminutes_->text()), config_))));
    } catch (const std::exception& error) {
        // Removes the previous price, which would otherwise stand beside input it does not belong
        // to.
        eprice_->clear();
        messages_.ErrorBox(error.what());
    }
}

}  // namespace orlo::console
