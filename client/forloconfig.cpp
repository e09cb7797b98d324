/*
 * Builds the settings window from four group boxes and moves its contents to and from a
 * ConfigForm. Showing the window reads the settings file into a ClientConfig, converts that and
 * hands it to ShowForm; saving goes the other way, with Form() reading the widgets for
 * SaveConfigForm. The Ping and Test buttons are enabled from a fresh Form() after a change, so no
 * second copy of the values is kept. Save and Discard both end in close(), and closeEvent decides
 * whether the window may go, with saved_ telling it that a save went through.
 */
#include "client/forloconfig.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <utility>

#include "common/process.h"
#include "platform/gui/code_page_check.h"
#include "platform/os/process.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"

namespace orlo::client {
namespace {

// The two Ansi overloads go opposite ways: this one turns settings text into a QString for a
// widget, the one below turns an edit's text back.
QString Ansi(const std::string& text) {
    return platform::FromAnsi(text);
}

// The window's resource text of `source`.
QString Tr(const char* source) {
    return platform::ResourceDisplayText("Tforloconfig", source);
}

std::string Ansi(const QLineEdit* edit) {
    return platform::ToAnsi(edit->text());
}

// Every picture format Qt reads, as a file dialog filter.
QString PictureFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    // With the formats png and jpg this gives "Pictures (*.png *.jpg)"; a translation has to keep
    // the %1, or the list of patterns is lost.
    return Tr("Pictures (%1)").arg(patterns.join(' '));
}

// An enabled edit looks editable, a disabled one like the window behind it.
void SetEditable(QLineEdit* edit, QPushButton* button, bool editable) {
    edit->setEnabled(editable);
    if (button != nullptr) button->setEnabled(editable);
    // Comes after setEnabled, because a disabled widget can't take the focus.
    if (editable) edit->setFocus();
}

}  // namespace

Tforloconfig::Tforloconfig(std::string file_name, Asker ask, QWidget* parent)
    : QWidget(parent), file_name_(std::move(file_name)), ask_(std::move(ask)) {
    setWindowTitle(Tr("Orlo Client - configuration"));
    auto* layout = new QVBoxLayout(this);

    auto* background = new QGroupBox(Tr("Background picture"), this);
    auto* background_grid = new QGridLayout(background);
    // Radio buttons exclude each other among those with the same parent, so each group box has to
    // be the parent of its own set. With the window as their common parent, picking a console mode
    // would clear the background choice.
    rbwallpaper_ = new QRadioButton(Tr("Default picture (desktop wallpaper)"), background);
    rbcustom_ = new QRadioButton(Tr("Custom:"), background);
    background_grid->addWidget(rbwallpaper_, 0, 0, 1, 3);
    background_grid->addWidget(rbcustom_, 1, 0);
    ebackground_ = new QLineEdit(background);
    bbackground_ = new QPushButton(Tr("Browse"), background);
    background_grid->addWidget(ebackground_, 1, 1);
    background_grid->addWidget(bbackground_, 1, 2);
    const QString pictures = PictureFilter();
    connect(bbackground_, &QPushButton::clicked, this, [this, pictures] {
        const QString chosen =
            QFileDialog::getOpenFileName(this, QString(), ebackground_->text(), pictures);
        // A cancelled dialog returns an empty string, which must not wipe the path already there.
        if (!chosen.isEmpty()) ebackground_->setText(chosen);
    });
    layout->addWidget(background);

    auto* server = new QGroupBox(Tr("Console"), this);
    auto* server_grid = new QGridLayout(server);
    rbautodetect_ = new QRadioButton(Tr("Autodetect (recommended)"), server);
    rbmanual_ = new QRadioButton(Tr("Set IP address or name manually:"), server);
    eserver_ = new QLineEdit(server);
    bping_ = new QPushButton(Tr("Ping"), server);
    server_grid->addWidget(rbautodetect_, 0, 0, 1, 3);
    server_grid->addWidget(rbmanual_, 1, 0);
    server_grid->addWidget(eserver_, 1, 1);
    server_grid->addWidget(bping_, 1, 2);
    layout->addWidget(server);

    auto* info = new QGroupBox(Tr("Information window"), this);
    auto* info_grid = new QGridLayout(info);
    rbvisible_ = new QRadioButton(Tr("Always visible"), info);
    rbtray_ = new QRadioButton(Tr("Show window via tray icon"), info);
    rbhidden_ = new QRadioButton(Tr("Always hidden"), info);
    cbstart_ = new QCheckBox(Tr("Show \"Start\" button"), info);
    cblogout_ = new QCheckBox(Tr("Show \"Logout\" button"), info);
    cbtime_ = new QCheckBox(Tr("Show elapsed time"), info);
    cbprice_ = new QCheckBox(Tr("Show price"), info);
    cblimit_ = new QCheckBox(Tr("Show limit"), info);
    cbshutdown_ = new QCheckBox(Tr("Enable shutdown of the computer"), info);
    info_grid->addWidget(rbvisible_, 0, 0);
    info_grid->addWidget(rbtray_, 1, 0);
    info_grid->addWidget(rbhidden_, 2, 0);
    info_grid->addWidget(cbtime_, 0, 1);
    info_grid->addWidget(cbprice_, 1, 1);
    info_grid->addWidget(cblimit_, 2, 1);
    info_grid->addWidget(cbstart_, 3, 0);
    info_grid->addWidget(cblogout_, 3, 1);
    info_grid->addWidget(cbshutdown_, 4, 0, 1, 2);
    layout->addWidget(info);

    auto* commands = new QGroupBox(Tr("Link and commands"), this);
    auto* commands_grid = new QGridLayout(commands);
    commands_grid->addWidget(new QLabel(Tr("Link:"), commands), 0, 0);
    ehref_ = new QLineEdit(commands);
    bhref_ = new QPushButton(Tr("Test"), commands);
    commands_grid->addWidget(ehref_, 0, 1);
    commands_grid->addWidget(bhref_, 0, 2);
    const QString programs = Tr("Programs and scripts (*)");
    eonlogin_ = AddFileRow(commands_grid, 1, Tr("On login:"), programs);
    eonlogout_ = AddFileRow(commands_grid, 2, Tr("On logout:"), programs);
    eonundo_ = AddFileRow(commands_grid, 3, Tr("On undo:"), programs);
    eonpay_ = AddFileRow(commands_grid, 4, Tr("On pay:"), programs);
    layout->addWidget(commands);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bbsave_ = new QPushButton(Tr("Save"), this);
    auto* bbdiscard = new QPushButton(Tr("Discard"), this);
    buttons->addWidget(bbsave_);
    buttons->addWidget(bbdiscard);
    layout->addLayout(buttons);

    // The handlers read widgets of several groups through Form(), so they are connected once all
    // widgets exist. One button of a pair is enough here: checking either one toggles it.
    connect(rbwallpaper_, &QRadioButton::toggled, this, [this] { rbbackground(); });
    connect(rbautodetect_, &QRadioButton::toggled, this, [this] { rborloserver(); });
    connect(eserver_, &QLineEdit::textChanged, this, [this] { eserverChange(); });
    connect(ehref_, &QLineEdit::textChanged, this, [this] { ehrefChange(); });
    connect(bping_, &QPushButton::clicked, this, [this] { bpingClick(); });
    connect(bhref_, &QPushButton::clicked, this, [this] { bhrefClick(); });
    connect(bbsave_, &QPushButton::clicked, this, [this] { bbsaveClick(); });
    // Discard takes no shortcut: close() leads to closeEvent, which still consults
    // CloseConfigForm.
    connect(bbdiscard, &QPushButton::clicked, this, [this] { close(); });
}

// The parent is taken from the grid, so the grid must already be installed on its group box. That
// box then owns the new widgets, and the returned pointer is good as long as the box lives.
QLineEdit* Tforloconfig::AddFileRow(QGridLayout* grid, int row, const QString& label,
                                    const QString& filter) {
    QWidget* parent = grid->parentWidget();
    auto* edit = new QLineEdit(parent);
    auto* button = new QPushButton(Tr("Browse"), parent);
    grid->addWidget(new QLabel(label, parent), row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(button, row, 2);
    connect(button, &QPushButton::clicked, this, [this, edit, filter] {
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), edit->text(), filter);
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    return edit;
}

ConfigForm Tforloconfig::Form() const {
    ConfigForm form;
    form.custom_background = rbcustom_->isChecked();
    form.background = Ansi(ebackground_);
    form.manual_server = rbmanual_->isChecked();
    form.server = Ansi(eserver_);
    // Falls back to kInfoVisible when none of the three buttons is checked, as before the first
    // ShowForm.
    form.info = rbhidden_->isChecked() ? kInfoHidden
                : rbtray_->isChecked() ? kInfoTray
                                       : kInfoVisible;
    // login and logout are the check boxes for the two buttons; the programs to run are on_login
    // and on_logout.
    form.login = cbstart_->isChecked();
    form.logout = cblogout_->isChecked();
    form.show_time = cbtime_->isChecked();
    form.show_price = cbprice_->isChecked();
    form.show_limit = cblimit_->isChecked();
    form.shutdown = cbshutdown_->isChecked();
    form.href = Ansi(ehref_);
    form.on_login = Ansi(eonlogin_);
    form.on_logout = Ansi(eonlogout_);
    form.on_undo = Ansi(eonundo_);
    form.on_pay = Ansi(eonpay_);
    return form;
}

void Tforloconfig::ShowForm(const ConfigForm& form) {
    ebackground_->setText(Ansi(form.background));
    (form.custom_background ? rbcustom_ : rbwallpaper_)->setChecked(true);
    eserver_->setText(Ansi(form.server));
    (form.manual_server ? rbmanual_ : rbautodetect_)->setChecked(true);
    (form.info == kInfoHidden ? rbhidden_
     : form.info == kInfoTray ? rbtray_
                              : rbvisible_)
        ->setChecked(true);
    cbstart_->setChecked(form.login);
    cblogout_->setChecked(form.logout);
    cbtime_->setChecked(form.show_time);
    cbprice_->setChecked(form.show_price);
    cblimit_->setChecked(form.show_limit);
    cbshutdown_->setChecked(form.shutdown);
    ehref_->setText(Ansi(form.href));
    eonlogin_->setText(Ansi(form.on_login));
    eonlogout_->setText(Ansi(form.on_logout));
    eonundo_->setText(Ansi(form.on_undo));
    eonpay_->setText(Ansi(form.on_pay));
    // Called directly because the signals don't cover every case: checking a button that is
    // already checked emits no toggled, and setting an edit to the text it already has emits no
    // textChanged. With an empty link on the first show, for example, Test would otherwise keep
    // the state it was constructed with.
    rbbackground();
    rborloserver();
    ehrefChange();
}

void Tforloconfig::showEvent(QShowEvent* event) {
    // Read again on each show event, so the widgets start from the file and not from what was
    // typed earlier.
    ClientConfig config;
    ReadClientConfig(file_name_, config);
    ShowForm(ConfigForm::FromConfig(config));
    QWidget::showEvent(event);
}

void Tforloconfig::closeEvent(QCloseEvent* event) {
    // saved_ is tested first, so the close() after a successful save skips CloseConfigForm and its
    // use of ask_.
    if (saved_ || CloseConfigForm(ask_) == FormAction::kClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

void Tforloconfig::rbbackground() {
    SetEditable(ebackground_, bbackground_, rbcustom_->isChecked());
}

void Tforloconfig::rborloserver() {
    // No button is passed along, since Ping has a condition of its own, which eserverChange
    // applies.
    SetEditable(eserver_, nullptr, rbmanual_->isChecked());
    eserverChange();
}

void Tforloconfig::eserverChange() {
    bping_->setEnabled(Form().PingEnabled());
}

void Tforloconfig::ehrefChange() {
    bhref_->setEnabled(Form().HrefTestEnabled());
}

void Tforloconfig::bpingClick() {
    // Without a command the click does nothing. RunProgram needs a place for the exit code, but
    // the value is not used.
    if (const auto command = Form().PingCommand()) {
        int ignored = platform::kNoExitCode;
        platform::RunProgram(*command, false, ignored);
    }
}

void Tforloconfig::bhrefClick() {
    common::ShellOpen(Ansi(ehref_));
}

void Tforloconfig::bbsaveClick() {
    // Checked before Form() converts the texts to ANSI; on false nothing is written and the window
    // stays open.
    if (!platform::FormTextsFitCodePage(*this)) return;
    if (SaveConfigForm(Form(), file_name_, ask_) == FormAction::kClose) {
        // Has to be set before close(), which runs closeEvent before it returns.
        saved_ = true;
        close();
    }
}

}  // namespace orlo::client
