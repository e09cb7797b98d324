// Tfprint: "Print setup": the installed printers for general and for receipt printing,
// each list showing the stored name; OK stores both choices (in memory, written to
// CONFIG when the program closes), Cancel keeps them even after "Properties".
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

namespace orlo::console {

struct ConsoleConfig;

class Tfprint final : public QDialog {
  public:
    // `printers`: the installed printers' names.
    Tfprint(ConsoleConfig& config, const QStringList& printers, QWidget* parent = nullptr);
    void accept() override;

  private:
    void Properties(QComboBox* list);

    ConsoleConfig& config_;
    QComboBox *cbprinter1_, *cbprinter2_;
};

// The dialog over the printers of the print server.
void ShowPrintSetup(ConsoleConfig& config, QWidget* parent);

}  // namespace orlo::console
