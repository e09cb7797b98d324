/*
 * Builds the installer window and keeps it in step with a SetupWizard, which holds the real state.
 * Button clicks and most choices run a wizard step through Do, which then either closes the window
 * or calls Refresh to copy the wizard's state back into the widgets. Typed texts go straight into
 * the wizard's fields without a refresh. Because Refresh sets the same radio buttons whose signals
 * call the wizard, the refreshing_ flag keeps those signals from being taken for user input.
 */
#include "setup/app/fmain.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/gui/code_page_check.h"
#include "platform/qt/ansi_text.h"
#include "platform/qt/resource_module.h"
#include "setup/setup_texts.h"
#include "setup/setup_wizard.h"

namespace orlo::setup {
namespace {

// The installer's text of `source` as its language module has it (a display text, every
// letter kept), each "%s" in turn taking the next value.
QString Text(const char* source, std::initializer_list<QString> values = {}) {
    // Text("%s (version %s)", {"Orlo setup", "1.2"}) gives "Orlo setup (version 1.2)" when there
    // is no translation.
    QString text = platform::ResourceDisplayText(kSetupTextContext, source);
    for (const QString& value : values) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        // A text with fewer placeholders than values, such as a translation that leaves one out,
        // simply drops the remaining values.
        if (at < 0) break;
        text.replace(at, 2, value);
    }
    return text;
}

}  // namespace

// Keeps a reference to the wizard, which must therefore outlive the window. All pages and buttons
// have to exist before the closing Refresh, since it touches every one of them.
Tfmain::Tfmain(SetupWizard& wizard, std::string webAddress, LinkOpener openLink, QWidget* parent)
    : QWidget(parent),
      wizard_(wizard),
      webAddress_(std::move(webAddress)),
      openLink_(std::move(openLink)) {
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    llabel_ = new QLabel(this);
    llabel_->setObjectName("llabel");
    QFont bold = llabel_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    llabel_->setFont(bold);
    llabel_->setContentsMargins(8, 8, 8, 8);
    // A label paints no background of its own by default, so the Base colour shows only with
    // auto-fill turned on.
    llabel_->setAutoFillBackground(true);
    llabel_->setBackgroundRole(QPalette::Base);

    pages_ = new QStackedWidget(this);
    // The order must follow the values of WizardPage, because Refresh uses the page value as the
    // stack index. The pages are created without a parent; addWidget makes the stack their owner.
    pages_->addWidget(LanguagePage());
    pages_->addWidget(SelectPage());
    pages_->addWidget(LicencePage());
    pages_->addWidget(PasswordPage());

    bback_ = new QPushButton(this);
    bnext_ = new QPushButton(this);
    bfinish_ = new QPushButton(this);
    bexit_ = new QPushButton(this);
    stweb_ = new QLabel(this);
    stweb_->setTextFormat(Qt::RichText);
    connect(stweb_, &QLabel::linkActivated, this, [this](const QString& link) {
        if (openLink_) openLink_(platform::ToAnsi(link));
    });
    // Going back does not check the typed texts against the code page, unlike Next and Finish.
    connect(bback_, &QPushButton::clicked, this, [this] { Do([this] { wizard_.Back(); }); });
    // The page's typed texts (company, password) go on only when the code page holds them.
    connect(bnext_, &QPushButton::clicked, this, [this] {
        // Only the page on display is checked; if a text does not fit, the wizard step is not run
        // and the page stays.
        if (platform::FormTextsFitCodePage(*pages_->currentWidget()))
            Do([this] { wizard_.Next(); });
    });
    connect(bfinish_, &QPushButton::clicked, this, [this] {
        if (platform::FormTextsFitCodePage(*pages_->currentWidget()))
            Do([this] { wizard_.Finish(); });
    });
    // Goes through closeEvent, so the wizard is asked just as when the window's own close button
    // is used.
    connect(bexit_, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {bback_, bnext_, bfinish_, bexit_}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(llabel_);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 4, 12, 0);
    body->addWidget(pages_, 1);
    body->addWidget(stweb_);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    setFixedSize(424, 320);
    // The widgets were created without texts; this first call fills them in.
    Refresh();
}

QWidget* Tfmain::LanguagePage() {
    auto* page = new QWidget;
    renglish_ = new QRadioButton(page);
    rczech_ = new QRadioButton(page);
    auto* group = new QButtonGroup(page);
    group->addButton(renglish_);
    group->addButton(rczech_);
    // One connection serves both buttons: they exclude each other, so choosing English unchecks
    // Czech and arrives here as false. The call does not go through Do, so no Refresh follows it
    // here.
    connect(rczech_, &QRadioButton::toggled, this, [this](bool on) {
        if (!refreshing_) wizard_.SelectLanguage(on);
    });
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(renglish_);
    layout->addWidget(rczech_);
    layout->addStretch();
    return page;
}

QWidget* Tfmain::SelectPage() {
    auto* page = new QWidget;
    rserver_ = new QRadioButton(page);
    rclient_ = new QRadioButton(page);
    runinstall_ = new QRadioButton(page);
    auto* group = new QButtonGroup(page);
    const std::pair<QRadioButton*, SetupChoice> choices[] = {
        {rserver_, SetupChoice::kInstallServer},
        {rclient_, SetupChoice::kInstallClient},
        {runinstall_, SetupChoice::kUninstall}};
    auto* layout = new QVBoxLayout(page);
    for (const auto& [button, choice] : choices) {
        group->addButton(button);
        layout->addWidget(button);
        // Moving the choice fires toggled twice, off for the old button and on for the new one;
        // testing `on` passes just the new choice to the wizard. The choice is captured by value
        // because the handler outlives the loop.
        connect(button, &QRadioButton::toggled, this, [this, choice = choice](bool on) {
            if (on && !refreshing_) Do([this, choice] { wizard_.SelectChoice(choice); });
        });
    }
    gstatus_ = new QGroupBox(page);
    lstatus_ = new QLabel(gstatus_);
    (new QVBoxLayout(gstatus_))->addWidget(lstatus_);
    layout->addWidget(gstatus_);
    layout->addStretch();
    return page;
}

QWidget* Tfmain::LicencePage() {
    auto* page = new QWidget;
    relicense_ = new QTextBrowser(page);
    // Keeps a click on a link from replacing the licence with the link's target.
    relicense_->setOpenLinks(false);
    ragree_ = new QRadioButton(page);
    rdisagree_ = new QRadioButton(page);
    auto* group = new QButtonGroup(page);
    group->addButton(ragree_);
    group->addButton(rdisagree_);
    // As with the languages, the other button needs no connection: choosing it unchecks this one
    // and sends false.
    connect(ragree_, &QRadioButton::toggled, this, [this](bool on) {
        if (!refreshing_) Do([this, on] { wizard_.SetAccepted(on); });
    });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(relicense_, 1);
    layout->addWidget(ragree_);
    layout->addWidget(rdisagree_);
    return page;
}

QWidget* Tfmain::PasswordPage() {
    auto* page = new QWidget;
    ecompany_ = new QLineEdit(page);
    epasswordp_ = new QLineEdit(page);
    epasswordc_ = new QLineEdit(page);
    lcompany_ = new QLabel(page);
    lpasswordp_ = new QLabel(page);
    lpasswordc_ = new QLabel(page);
    epasswordp_->setEchoMode(QLineEdit::Password);
    epasswordc_->setEchoMode(QLineEdit::Password);
    // textEdited fires for typing but not for setText, so the texts Refresh puts in do not come
    // back here and no refreshing_ test is needed. The same holds for both password fields.
    connect(ecompany_, &QLineEdit::textEdited, this,
            [this](const QString& text) { wizard_.company = platform::ToAnsi(text); });
    connect(epasswordp_, &QLineEdit::textEdited, this,
            [this](const QString& text) { wizard_.password = platform::ToAnsi(text); });
    connect(epasswordc_, &QLineEdit::textEdited, this,
            [this](const QString& text) { wizard_.confirmation = platform::ToAnsi(text); });
    auto* layout = new QFormLayout(page);
    layout->addRow(lcompany_, ecompany_);
    layout->addRow(lpasswordp_, epasswordp_);
    layout->addRow(lpasswordc_, epasswordc_);
    return page;
}

// Reads every fixed text again from the current language module. Refresh calls it each time, so
// the window follows a module change at its next refresh.
void Tfmain::Retranslate() {
    const QString caption = Text("Orlo setup");
    setWindowTitle(
        wizard_.ConsoleVersion().empty()
            ? caption
            : Text("%s (version %s)", {caption, platform::FromAnsi(wizard_.ConsoleVersion())}));
    renglish_->setText(Text("English"));
    rczech_->setText(Text("Czech"));
    rserver_->setText(Text("Install Orlo Server"));
    rclient_->setText(Text("Install Orlo Client"));
    runinstall_->setText(Text("Uninstall"));
    gstatus_->setTitle(Text(" Current status "));
    ragree_->setText(Text("I accept the terms in the license agreement"));
    rdisagree_->setText(Text("I do not accept the terms in the license agreement"));
    lcompany_->setText(Text("Company name:"));
    lpasswordp_->setText(Text("Your password:"));
    lpasswordc_->setText(Text("Confirmation:"));
    bback_->setText(Text("< Back"));
    bnext_->setText(Text("Next >"));
    bfinish_->setText(Text("Finish"));
    bexit_->setText(Text("Exit"));
    // The address goes into an HTML attribute as well as the visible text, so characters such as &
    // and quotes must be escaped.
    const QString web = platform::FromAnsi(webAddress_).toHtmlEscaped();
    stweb_->setText("<a href=\"" + web + "\">" + web + "</a>");
}

void Tfmain::Refresh() {
    // Set before the first setChecked and cleared at the very end. An early return in between
    // would leave the flag set, and the radio buttons would no longer reach the wizard.
    refreshing_ = true;
    Retranslate();
    llabel_->setText(Text(wizard_.TitleSource()));
    pages_->setCurrentIndex(static_cast<int>(wizard_.Page()));
    (wizard_.CzechSelected() ? rczech_ : renglish_)->setChecked(true);
    rserver_->setEnabled(wizard_.InstallChoicesEnabled());
    rclient_->setEnabled(wizard_.InstallChoicesEnabled());
    runinstall_->setEnabled(wizard_.UninstallEnabled());
    for (QRadioButton* button : {rserver_, rclient_, runinstall_}) button->setAutoExclusive(false);
    rserver_->setChecked(wizard_.Choice() == SetupChoice::kInstallServer);
    rclient_->setChecked(wizard_.Choice() == SetupChoice::kInstallClient);
    runinstall_->setChecked(wizard_.Choice() == SetupChoice::kUninstall);
    for (QRadioButton* button : {rserver_, rclient_, runinstall_}) button->setAutoExclusive(true);
    gstatus_->setVisible(wizard_.StatusVisible());
    // The status source is asked for only while the status is visible; otherwise the label is
    // emptied.
    lstatus_->setText(wizard_.StatusVisible() ? Text(wizard_.StatusSource(),
                                                     {platform::FromAnsi(wizard_.StatusValue())})
                                              : QString());
    // The licence is a UTF-8 resource, not a text of the code page.
    const QString licence = QString::fromUtf8(wizard_.Licence());
    // Setting the HTML again would throw the reader back to the top at each refresh, for instance
    // after a click on the accept button. The raw text is kept as a property because the browser's
    // toHtml returns its own rewritten HTML, which would not compare equal.
    if (relicense_->property("licence").toString() != licence) {
        relicense_->setHtml(licence);
        relicense_->setProperty("licence", licence);
    }
    (wizard_.Accepted() ? ragree_ : rdisagree_)->setChecked(true);
    // Compared in code page form and set only when different, since setText moves the cursor to
    // the end. It also leaves a typed letter that the code page lacks on the screen, because both
    // sides went through the same conversion.
    if (platform::ToAnsi(ecompany_->text()) != wizard_.company) {
        ecompany_->setText(platform::FromAnsi(wizard_.company));
    }
    if (platform::ToAnsi(epasswordp_->text()) != wizard_.password) {
        epasswordp_->setText(platform::FromAnsi(wizard_.password));
    }
    if (platform::ToAnsi(epasswordc_->text()) != wizard_.confirmation) {
        epasswordc_->setText(platform::FromAnsi(wizard_.confirmation));
    }
    bback_->setEnabled(wizard_.BackEnabled());
    bnext_->setEnabled(wizard_.NextEnabled());
    bfinish_->setEnabled(wizard_.FinishEnabled());
    refreshing_ = false;
}

// Once the wizard has ended, the window closes without a refresh, and closeEvent lets it go
// without a question. Otherwise everything is shown anew, even if the step changed nothing.
template <typename Step>
void Tfmain::Do(Step step) {
    step();
    if (wizard_.Ended()) {
        close();
        return;
    }
    Refresh();
    // Gives the licence the keyboard, so the arrow and page keys scroll it without a click first.
    if (wizard_.Page() == WizardPage::kLicence) relicense_->setFocus();
}

void Tfmain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs at every show event, not just the first. The Refresh after it displays whatever state
    // the wizard is in by then.
    wizard_.FormShow();
    Refresh();
}

void Tfmain::closeEvent(QCloseEvent* event) {
    // The order matters: an ended wizard is not asked again. When CloseQuery returns false, the
    // ignored event keeps the window open.
    if (wizard_.Ended() || wizard_.CloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace orlo::setup
