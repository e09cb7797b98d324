// Tfreceipt: "Receipt preview": the receipt text the caller puts in, read-only on the
// tooltip colour without word wrap, with "Test print" (the caller's test receipt on the
// receipt printer), "Print setup" and "OK"; Esc closes it with Cancel.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QPlainTextEdit;

namespace orlo::console {

class Tfreceipt final : public QDialog {
  public:
    Tfreceipt(std::function<void()> test_print, std::function<void()> print_setup,
              QWidget* parent = nullptr);
    void SetReceipt(const std::string& text);
    std::string Receipt() const;

  private:
    QPlainTextEdit* mreceipt_;
};

}  // namespace orlo::console
