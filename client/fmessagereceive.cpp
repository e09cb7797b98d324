/*
 * Fills a small dialog with one message, converting sender and text from ANSI bytes for display.
 * The window owns its lifetime, so holders need a pointer that notices deletion.
 */
#include "client/fmessagereceive.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/qt/ansi_text.h"

namespace orlo::client {

Tfmessagereceive::Tfmessagereceive(const std::string& sender, const std::string& text,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      text_(new QPlainTextEdit(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Message from: ") + platform::FromAnsi(sender));
    text_->setReadOnly(true);
    // Line ends become single "\n" characters, which the edit takes as line breaks.
    text_->setPlainText(platform::FromAnsi(text).replace("\r\n", "\n"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(360, 200);
}

QString Tfmessagereceive::Text() const {
    return text_->toPlainText();
}

// The base class handles the event first; the beep repeats if the window is shown again.
void Tfmessagereceive::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QApplication::beep();
}

}  // namespace orlo::client
