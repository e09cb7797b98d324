/*
 * Lets the operator write a message and tick the computers that get it, with MessageSend holding
 * the text, the names and the ticks. ShowFields rebuilds the widgets from that logic and
 * TakeFields reads them back, so any step that changes the logic sits between the two. The
 * constructor also fills and places the window, which leaves the caller only to show it.
 */
#include "console/app/fmessagesend.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/app/dialog_parts.h"

namespace orlo::console {

Tfmessagesend::Tfmessagesend(ConsoleConfig& config, Sessions& sessions, ServerMessages& messages,
                             std::string host, QWidget* parent)
    : QDialog(parent), logic_(config, sessions, messages, std::move(host)) {
    setObjectName("fmessagesend");
    setWindowTitle(tr("Send message"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    memo_ = new QPlainTextEdit(this);
    // Tab leaves the text for the computers, as in the other forms, so the keyboard
    // reaches Send; a message needs no tab characters.
    memo_->setTabChangesFocus(true);
    clbcomputers_ = new QListWidget(this);
    clbcomputers_->setMaximumWidth(160);
    grid->addWidget(new QLabel(tr("Text:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Computers:"), this), 0, 1);
    grid->addWidget(memo_, 1, 0);
    grid->addWidget(clbcomputers_, 1, 1);
    auto* all = new QHBoxLayout();
    auto* bball = new QPushButton(tr("All"), this);
    auto* bbnone = new QPushButton(tr("None"), this);
    all->addWidget(bball);
    all->addWidget(bbnone);
    grid->addLayout(all, 2, 1);
    layout->addLayout(grid);
    connect(bball, &QPushButton::clicked, this, [this] {
        // ShowFields rewrites the text as well as the ticks, so without this the message typed so
        // far would be lost.
        TakeFields();
        logic_.CheckAll(true);
        ShowFields();
    });
    connect(bbnone, &QPushButton::clicked, this, [this] {
        TakeFields();
        logic_.CheckAll(false);
        ShowFields();
    });
    AddOkCancel(
        *this, *layout,
        [this] {
            TakeFields();
            return logic_.Send();
        },
        tr("Send"));
    resize(480, 300);
    // OnShow has to run before ShowFields, so that what it sets in the logic reaches the widgets.
    logic_.OnShow();
    ShowFields();
    // With the whole text selected, the first key typed replaces it.
    memo_->selectAll();
    memo_->setFocus();
    PlaceDialog(*this);
}

void Tfmessagesend::ShowFields() {
    memo_->setPlainText(platform::FromAnsi(logic_.text));
    clbcomputers_->clear();
    for (std::size_t i = 0; i < logic_.computers.size(); ++i) {
        // Passing the list as parent appends the item and gives the list ownership; clear()
        // deletes it.
        auto* item = new QListWidgetItem(platform::FromAnsi(logic_.computers[i]), clbcomputers_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(logic_.checked[i] ? Qt::Checked : Qt::Unchecked);
    }
}

void Tfmessagesend::TakeFields() {
    logic_.text = platform::ToAnsi(memo_->toPlainText());
    // Row n belongs to checked[n], so the logic's list must not change between ShowFields and this
    // call.
    for (int row = 0; row < clbcomputers_->count(); ++row) {
        logic_.checked[row] = clbcomputers_->item(row)->checkState() == Qt::Checked;
    }
}

}  // namespace orlo::console
