/*
 * Builds the whole box in the constructor: an icon beside the title and version, over a row with a
 * lone OK button. Nothing changes afterwards, and each widget belongs to the dialog, which frees
 * it.
 */
#include "console/app/fabout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"
#include "console/commands/server_main.h"

namespace orlo::console {

Tfabout::Tfabout(const std::string& version, QWidget* parent) : QDialog(parent) {
    setObjectName("fabout");
    setWindowTitle(tr("About ..."));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    top->addWidget(picture);
    auto* texts = new QVBoxLayout();
    auto* name = new QLabel(platform::FromAnsi(std::string(ServerMain::kApplicationTitle)), this);
    QFont large = name->font();
    // Scaled from the label's own font, so the title grows with that font: 10 points become 16.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    name->setFont(large);
    auto* shown = new QLabel(tr("Version") + " " + platform::FromAnsi(version), this);
    shown->setObjectName("lversion");
    texts->addWidget(name);
    texts->addWidget(shown);
    top->addLayout(texts);
    top->addStretch();
    layout->addLayout(top);
    auto* row = new QHBoxLayout();
    auto* bok = new QPushButton(tr("OK"), this);
    bok->setDefault(true);
    row->addStretch();
    row->addWidget(bok);
    layout->addLayout(row);
    connect(bok, &QPushButton::clicked, this, &QDialog::accept);
    // Comes last because the centring sizes the dialog to its layout, which must be complete by
    // then.
    PlaceDialog(*this);
}

}  // namespace orlo::console
