// A message window: one operator message, read-only, captioned with its
// sender. It beeps when shown and deletes itself when closed; any number may
// be open at once.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace orlo::client {

class Tfmessagereceive : public QDialog {
  public:
    Tfmessagereceive(const std::string& sender, const std::string& text, QWidget* parent = nullptr);
    QString Text() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QPlainTextEdit* text_;
};

}  // namespace orlo::client
