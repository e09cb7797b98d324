// Tfconfig: "Configuration": five pages over the configuration form's logic. OK runs
// the ordered checks (the first failing control takes the focus on its page), writes
// every key in one transaction, announces the save and asks for the restart. The
// discounts and prepaid cards are edited in their tables at once, even when the dialog
// is cancelled later.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

#include "console/config_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QTableWidget;
class QTabWidget;

namespace orlo::console {

class ServerMessages;

class Tfconfig final : public QDialog {
  public:
    // `fonts`: the screen's font names; `restart` runs after a successful save.
    Tfconfig(Tdata& data, const ConsoleConfig& config, ServerMessages& messages,
             const QStringList& fonts, std::function<void()> restart, QWidget* parent = nullptr);
    void accept() override;

    QTabWidget* pagecontrol() const { return pagecontrol_; }
    // The control of that name ("efree", "sgprice2"), for the focus after a failed check.
    QWidget* Control(const std::string& name) const;
    ConfigFormValues Values() const;

  private:
    QWidget* CommonPage();
    QWidget* PricePolicyPage();
    QWidget* DiscountsPage();
    QWidget* BillingPage();
    QWidget* PriceListPage();
    QLineEdit* Edit(const char* name, const std::string& text, int maxLength = 0);
    QCheckBox* Check(const char* name, const QString& caption, bool checked);
    QComboBox* RoundingList(const char* name, int index);
    QComboBox* VatList(const char* name, int index);
    QTableWidget* TariffTable(const char* name, TariffGrid grid, const std::vector<TariffGridRow>& rows);
    void RefreshTo(QTableWidget* table, TariffGrid grid);
    void AddTariffRow(QTableWidget* table, TariffGrid grid);
    void DeleteTariffRow(QTableWidget* table, TariffGrid grid);
    void FillTable(QTableWidget* table, const std::string& sql, const std::vector<const char*>& fields);
    void DeleteCurrent(QTableWidget* table, const std::string& sql);
    void Enable();

    Tdata& data_;
    const ConsoleConfig& config_;
    ServerMessages& messages_;
    QStringList fonts_;
    std::function<void()> restart_;
    ConfigFormValues values_;
    std::map<std::string, QWidget*> controls_;
    QTabWidget* pagecontrol_;
    QRadioButton *rbprice1_ = nullptr, *rbprice2_ = nullptr, *rbprice3_ = nullptr;
    QTableWidget *sgprice2_ = nullptr, *sgprice3_ = nullptr;
    QTableWidget *dbgdiscount_ = nullptr, *dbgcardtype_ = nullptr, *dbgpricelist_ = nullptr;
    QPlainTextEdit *mbheader_ = nullptr, *mbfooter_ = nullptr;
};

}  // namespace orlo::console
