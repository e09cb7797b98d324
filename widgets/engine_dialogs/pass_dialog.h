// TZEMPassDialog: the engine's prompt for a database password, and AskDatabasePassword,
// which shows it modally for a database component and stores the typed password into the
// component only when the user confirms with OK.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orlo::engine {
class TZEMDatabase;
}

namespace orlo::widgets {

class TZEMPassDialog : public QDialog {
  public:
    explicit TZEMPassDialog(engine::TZEMDatabase& database, QWidget* parent = nullptr);

    QLabel* lbName;
    QLabel* Label1;
    QLineEdit* Pass;
    QPushButton* cbOk;
    QPushButton* cbCancel;

  private:
    engine::TZEMDatabase& database_;
};

// True when the form closed with OK, the database component's Password then being the
// typed text; Cancel leaves it unchanged. The title (empty from the components) heads it.
bool AskDatabasePassword(engine::TZEMDatabase& database, const std::string& title);

}  // namespace orlo::widgets
