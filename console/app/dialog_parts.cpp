#include "console/app/dialog_parts.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>

#include "platform/gui/code_page_check.h"

namespace orlo::console {

void PlaceDialog(QDialog& dialog) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (const QWidget* owner = dialog.parentWidget()) {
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
        if (platform::FormTextsFitCodePage(dialog) && ok()) dialog.accept();
    });
    QObject::connect(bcancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return bok;
}

}  // namespace orlo::console
