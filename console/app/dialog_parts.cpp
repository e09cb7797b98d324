/*
 * Sets the window flags and position of a dialog, gives it a button row with a guarded OK, and
 * asks for one line of text. A dialog adds its widgets first and calls PlaceDialog afterwards,
 * since the centring measures the finished layout. Typed text passes the code page check before it
 * is accepted or converted.
 */
#include "console/app/dialog_parts.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/gui/code_page_check.h"
#include "platform/qt/ansi_text.h"

namespace orlo::console {

void PlaceDialog(QDialog& dialog) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (const QWidget* owner = dialog.parentWidget()) {
        // The size must be settled before the centre is taken: a 200 by 100 dialog over an owner
        // of 800 by 600 at (100, 100) lands at (499 - 99, 399 - 49) = (400, 350).
        dialog.adjustSize();
        dialog.move(owner->geometry().center() - dialog.rect().center());
    }
}

QPushButton* AddOkCancel(QDialog& dialog, QBoxLayout& layout, std::function<bool()> ok,
                         const QString& okText) {
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* bok = new QPushButton(okText, &dialog);
    auto* bcancel = new QPushButton(QObject::tr("Cancel"), &dialog);
    bok->setObjectName("bok");
    bcancel->setObjectName("bcancel");
    bok->setDefault(true);
    row->addWidget(bok);
    row->addWidget(bcancel);
    layout.addLayout(row);
    QObject::connect(bok, &QPushButton::clicked, &dialog, [&dialog, ok = std::move(ok)] {
        // The code page check comes first, so ok() and whatever it changes do not run on text that
        // check refuses.
        if (platform::FormTextsFitCodePage(dialog) && ok()) dialog.accept();
    });
    QObject::connect(bcancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return bok;
}

std::optional<std::string> AskText(QWidget* owner, const QString& caption, const QString& prompt) {
    QInputDialog dialog(owner);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    // The frame's caption is bold, between the window's icon and its three buttons; the
    // box takes its width from its line (its layout overrides a width set on the box).
    QFont bold = dialog.font();
    bold.setBold(true);
    constexpr int kFrameButtons = 150;
    if (auto* line = dialog.findChild<QLineEdit*>())
        line->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(caption) + kFrameButtons);
    if (dialog.exec() != QDialog::Accepted || !platform::TextFitsCodePage(dialog.textValue()))
        return std::nullopt;
    return platform::ToAnsi(dialog.textValue());
}

}  // namespace orlo::console
