/*
 * Finds typed text with a letter outside the code page and reports it to the user. The form check
 * reads each descendant widget through TypedText, stops at the first offending field, focuses it
 * and leaves the error box to the single-text check. No state is kept between calls.
 */
#include "platform/gui/code_page_check.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/gui/error_box.h"
#include "platform/qt/ansi_text.h"

namespace orlo::platform {
namespace {

// The typed text of a field, or nothing for a widget that takes no typed text.
std::optional<QString> TypedText(QWidget& widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
        // A combo box's or spin box's own edit is read through its owner.
        if (qobject_cast<QComboBox*>(edit->parent()) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(edit->parent()) != nullptr || edit->isReadOnly()) {
            return std::nullopt;
        }
        return edit->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
        if (!combo->isEditable()) return std::nullopt;
        return combo->currentText();
    }
    // QPlainTextEdit and QTextEdit do not derive from each other, so each needs its own cast.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(&widget)) {
        if (plain->isReadOnly()) return std::nullopt;
        return plain->toPlainText();
    }
    if (auto* rich = qobject_cast<QTextEdit*>(&widget)) {
        if (rich->isReadOnly()) return std::nullopt;
        return rich->toPlainText();
    }
    return std::nullopt;
}

}  // namespace

bool TextFitsCodePage(const QString& text) {
    const std::optional<char32_t> letter = LetterOutsideCodePage(text);
    if (!letter) return true;
    ShowDisplayErrorBox(OutsideCodePageMessage(*letter));
    return false;
}

bool FormTextsFitCodePage(QWidget& form) {
    // The search is recursive, so fields inside nested containers are checked too, but not the
    // form widget itself.
    for (QWidget* field : form.findChildren<QWidget*>()) {
        const std::optional<QString> text = TypedText(*field);
        if (!text || !LetterOutsideCodePage(*text)) continue;
        field->setFocus();
        // Repeats the test that just failed, this time to show the box, so the result is false and
        // later fields stay unreported.
        return TextFitsCodePage(*text);
    }
    return true;
}

}  // namespace orlo::platform
