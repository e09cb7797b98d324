// The password prompt of a database component.
#include "widgets/engine_dialogs/pass_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/components/database.h"
#include "platform/qt/ansi_text.h"

namespace orlo::widgets {

// Builds a fixed-size form around a database component held by reference, which must outlive it;
// the OK handler writes the password there, and the caller learns the outcome from the result of
// exec().
TZEMPassDialog::TZEMPassDialog(engine::TZEMDatabase& database, QWidget* parent)
    : QDialog(parent),
      lbName(new QLabel(this)),
      Label1(new QLabel("Password:", this)),
      Pass(new QLineEdit(this)),
      cbOk(new QPushButton("OK", this)),
      cbCancel(new QPushButton("Cancel", this)),
      database_(database) {
    // CustomizeWindowHint drops the default title bar buttons, leaving the title and a close
    // button, which rejects as Cancel does.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle("Database authentication");
    setFixedSize(216, 118);
    lbName->setGeometry(0, 8, 216, 16);
    lbName->setAlignment(Qt::AlignCenter);
    Label1->setGeometry(8, 30, 200, 16);
    Pass->setGeometry(8, 48, 200, 22);
    Pass->setEchoMode(QLineEdit::Password);
    cbOk->setGeometry(28, 84, 75, 25);
    // Enter in the password field presses OK.
    cbOk->setDefault(true);
    cbCancel->setGeometry(113, 84, 75, 25);
    connect(cbOk, &QPushButton::clicked, this, [this] {
        // Stored before accept(), so the component already holds the password when exec() returns;
        // an empty field is stored too.
        database_.Password = platform::ToAnsi(Pass->text());
        accept();
    });
    connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool AskDatabasePassword(engine::TZEMDatabase& database, const std::string& title) {
    TZEMPassDialog form(database);
    form.Pass->clear();
    form.lbName->setText(platform::FromAnsi(title));
    return form.exec() == QDialog::Accepted;
}

}  // namespace orlo::widgets
