// Tfbill: the window of one open bill (modeless, always on top; closing only hides it):
// the computer's session figures, page corrections and cards for a computer's bill, the
// add panel, the items grid, the total, "Merge bills" and "Pay". Every command goes to
// Bills; the window only shows what the bill holds. Its items grid shows the bill's items
// query, whose current record is the grid's selected row, the item that the quantity
// dialog and Delete act on. BillWindowsOnScreen makes, shows and
// releases these windows for Bills.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/bills/bill.h"
#include "console/bills/bill_panel.h"
#include "console/bills/bill_seams.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

namespace orlo::widgets {
class DataSetGridView;
}

namespace orlo::console {

class Bills;
struct ConsoleConfig;
class ServerMessages;
class Tdata;
struct tcomputer;

class Tfbill final : public QDialog {
  public:
    struct Seams {
        Bills& bills;
        Tdata& data;
        ConsoleConfig& config;
        ServerMessages& messages;
        // The session dialog's "Change" for the bill's computer (none: disabled).
        std::function<void(tcomputer&)> change_session{};
    };

    Tfbill(Seams seams, OpenBill& bill, QWidget* parent = nullptr);

    // Shows the bill's items, figures and cards.
    void Refresh();
    // The bill is gone: nothing more reaches it.
    void Detach();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildWidgets();
    // The items grid over the bill's items query.
    void BuildItemsGrid();
    void ResetAddPanel();
    void NumberCheck();
    void Add(int sign);
    void EditCurrentItem();
    void DeleteCurrentItem();
    void Merge();
    void Pay();
    // Runs a command of the bill; a failure reaches the operator as an error box.
    void Run(const std::function<void()>& command);

    Seams seams_;
    OpenBill* bill_;
    std::vector<tbillitem> price_list_;
    QWidget* pcomputer_;
    QLabel *lcomputer_, *lprice_, *ltime_, *llimit_, *ldiscount_, *lprintedm_, *lprintedc_,
        *ltotal_;
    QToolButton *sbupm_, *sbdownm_, *sbupc_, *sbdownc_;
    QListWidget* lbcards_;
    QPushButton *bbchange_, *bblogout_, *bbundo_, *bbadd_, *bbsubtract_, *bbmerge_, *bbpay_;
    QLineEdit *eabbrev_, *enumber_;
    QComboBox* cbitem_;
    widgets::DataSetGridView* dbgbill_;
};

class BillWindowsOnScreen final : public BillWindows {
  public:
    // `bills_changed` repaints the main window's grids, `bill_changed` one bill's row.
    BillWindowsOnScreen(QWidget* owner, std::function<void()> bills_changed,
                        std::function<void(const OpenBill&)> bill_changed);
    ~BillWindowsOnScreen() override;
    // The seams every bill window gets; set before the first bill opens.
    void Bind(Tfbill::Seams seams) { seams_.emplace(seams); }
    Tfbill* WindowOf(const OpenBill& bill) const;

    void Open(OpenBill& bill) override;
    void Show(OpenBill& bill) override;
    void Refresh(OpenBill& bill) override;
    void Release(OpenBill& bill) override;
    void BillsChanged() override;
    void BillChanged(const OpenBill& bill) override;
    std::optional<std::string> AskBillName() override;

  private:
    QWidget* owner_;
    std::function<void()> bills_changed_;
    std::function<void(const OpenBill&)> bill_changed_;
    std::optional<Tfbill::Seams> seams_;
    // Owned by the owner window too: whichever goes first takes them.
    std::map<const OpenBill*, QPointer<Tfbill>> windows_;
};

}  // namespace orlo::console
