/*
 * Shows a receipt text in a fixed-pitch, read-only view and forwards its two extra buttons to
 * callbacks from the caller. The caller sets the text with SetReceipt and can read it back with
 * Receipt.
 */
#include "console/app/freceipt.h"

#include <QDialogButtonBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "console/app/print.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {

Tfreceipt::Tfreceipt(std::function<void()> test_print, std::function<void()> print_setup,
                     QWidget* parent)
    : QDialog(parent), mreceipt_(new QPlainTextEdit(this)) {
    setWindowTitle(tr("Receipt preview"));
    auto* layout = new QVBoxLayout(this);
    mreceipt_->setReadOnly(true);
    mreceipt_->setLineWrapMode(QPlainTextEdit::NoWrap);
    mreceipt_->setFont(FixedPitchFont("Courier New", 10));
    QPalette palette = mreceipt_->palette();
    palette.setColor(QPalette::Base, QToolTip::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, QToolTip::palette().color(QPalette::ToolTipText));
    mreceipt_->setPalette(palette);
    layout->addWidget(mreceipt_, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* bbtest = buttons->addButton(tr("Test print"), QDialogButtonBox::ActionRole);
    QPushButton* bbsetup = buttons->addButton(tr("Print setup"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(bbtest, &QPushButton::clicked, this, [test_print] {
        // Calling an empty std::function throws, so this test lets a caller leave the callback
        // out. The button has ActionRole, which does not close the dialog.
        if (test_print) test_print();
    });
    connect(bbsetup, &QPushButton::clicked, this, [print_setup] {
        if (print_setup) print_setup();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // Wide enough for 44 characters of the fixed-pitch font, plus 40 pixels.
    const int width = QFontMetrics(mreceipt_->font()).horizontalAdvance(QString(44, QChar('M')));
    resize(width + 40, 560);
}

void Tfreceipt::SetReceipt(const std::string& text) {
    QString shown = platform::FromAnsi(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    mreceipt_->setPlainText(shown);
}

// Lines come back separated by a line feed alone, even if SetReceipt was given carriage return and
// line feed pairs.
std::string Tfreceipt::Receipt() const {
    return platform::ToAnsi(mreceipt_->toPlainText());
}

}  // namespace orlo::console
