// Tfconfig: "Configuration": five pages over the configuration form's logic. OK runs
// the ordered checks (the first failing control takes the focus on its page), writes
// every key in one transaction, announces the save and asks for the restart. The
// discounts and prepaid cards are edited in their tables at once (Add, typed cells,
// Delete), even when the dialog is cancelled later; the price list through the price
// list editor. The tariff grids move on with Enter and pass over their computed cells.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

#include "common/date_time.h"
#include "console/config/config_form.h"
#include "console/config/config_live_table.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTabWidget;

namespace orlo::console {

class Printing;
class ServerMessages;

// What "Preview" needs besides the dialog's values: the receipt's operator, time and
// program version, the receipt printer of "Test print", and "Print setup".
struct ConfigReceiptPreview {
    std::string user;
    std::function<common::DateTime()> now;
    std::string shortVersion;
    Printing* printing = nullptr;
    std::function<void()> printSetup;
};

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
    // Enables "Preview": the receipt window over the unsaved values.
    void SetPreview(ConfigReceiptPreview preview);
    // The preview's receipt (bill number 123) from the values in the controls now.
    std::string PreviewText() const;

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
    QTableWidget* TariffTable(const char* name, TariffGrid grid,
                              const std::vector<TariffGridRow>& rows);
    void RefreshTo(QTableWidget* table, TariffGrid grid);
    void AddTariffRow(QTableWidget* table, TariffGrid grid);
    void DeleteTariffRow(QTableWidget* table, TariffGrid grid);
    // DISCOUNT and CARDTYPE, edited in their tables at once.
    struct LiveGrid {
        const LiveTable* table = nullptr;
        QTableWidget* widget = nullptr;
        std::vector<LiveRow> rows;
    };
    void ShowLive(LiveGrid& grid);
    void AddLive(LiveGrid& grid);
    void DeleteLive(LiveGrid& grid);
    void CommitLive(LiveGrid& grid, int row, int column, const QString& text);
    struct PriceListRow {
        std::string category, item, abbrev;
        common::Money price;
        std::int32_t vat = 2;
    };
    void RefreshPriceList();
    const PriceListRow* CurrentPriceListRow() const;
    void AddPriceListItem();
    void EditPriceListItem();
    void DeletePriceListItem();
    void Enable();
    void Preview();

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
    LiveGrid discounts_, cardTypes_;
    QTableWidget* dbgpricelist_ = nullptr;
    std::vector<PriceListRow> priceList_;
    ConfigReceiptPreview preview_;
    QPushButton* bbpreview_ = nullptr;
    QPlainTextEdit *mbheader_ = nullptr, *mbfooter_ = nullptr;
};

}  // namespace orlo::console
