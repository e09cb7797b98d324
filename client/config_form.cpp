/*
 * Holds the logic of the configuration window without its widgets: it converts settings to form
 * fields and back, decides which test buttons are enabled, and runs the dialogs for saving and
 * closing. Questions go through the Asker the caller passes in, and the FormAction result tells
 * the window whether to stay open.
 */
#include "client/config_form.h"

#include "common/text_helpers.h"
#include "platform/os/power.h"
#include "platform/qt/resource_module.h"

namespace orlo::client {
namespace {

std::string Text(const char* source) {
    return platform::ResourceText(platform::kCommonTextContext, source);
}

}  // namespace

ConfigForm ConfigForm::FromConfig(const ClientConfig& config) {
    ConfigForm form;
    form.background = common::TrimBlanks(config.BACKGROUND);
    // The file has no key for this check box or for manual_server; both are derived from whether a
    // value is present.
    form.custom_background = !form.background.empty();
    form.server = common::TrimBlanks(config.SERVER);
    form.manual_server = !form.server.empty();
    form.info = config.INFO;
    form.login = config.LOGIN;
    form.logout = config.LOGOUT;
    form.show_time = config.SHOWTIME;
    form.show_price = config.SHOWPRICE;
    form.show_limit = config.SHOWLIMIT;
    form.shutdown = config.SHUTDOWN;
    form.href = config.HREF;
    form.on_login = common::TrimBlanks(config.ONLOGIN);
    form.on_logout = common::TrimBlanks(config.ONLOGOUT);
    form.on_undo = common::TrimBlanks(config.ONUNDO);
    form.on_pay = common::TrimBlanks(config.ONPAY);
    return form;
}

// A cleared check box drops its text: with manual_server off, a typed server is left out, SERVER
// stays empty and no line is written for it.
ClientConfig ConfigForm::ToConfig() const {
    ClientConfig config;
    if (custom_background) config.BACKGROUND = background;
    config.ONLOGIN = on_login;
    config.ONLOGOUT = on_logout;
    config.ONUNDO = on_undo;
    config.ONPAY = on_pay;
    config.SHUTDOWN = shutdown;
    config.LOGIN = login;
    config.LOGOUT = logout;
    config.HREF = href;
    config.INFO = info;
    if (manual_server) config.SERVER = server;
    config.SHOWTIME = show_time;
    config.SHOWPRICE = show_price;
    config.SHOWLIMIT = show_limit;
    return config;
}

bool ConfigForm::PingEnabled() const {
    return !common::TrimBlanks(server).empty();
}

bool ConfigForm::HrefTestEnabled() const {
    return !common::TrimBlanks(href).empty();
}

// A stricter test than PingEnabled: "my host" enables the button but gives no command.
std::optional<std::vector<std::string>> ConfigForm::PingCommand() const {
    const std::string host = common::TrimBlanks(server);
    // A leading "-" would make ping read the host as an option.
    if (host.empty() || host.front() == '-') return std::nullopt;
    for (const char c : host) {
        // Rejects blanks and control characters. The cast matters where char is signed: byte 0xE4
        // would be -28 there and be rejected as well.
        if (static_cast<unsigned char>(c) <= ' ') return std::nullopt;
    }
    // Each argument is a separate element, so the host needs no shell quoting.
    return std::vector<std::string>{"x-terminal-emulator", "-e", "ping", host};
}

FormAction SaveConfigForm(const ConfigForm& form, const std::string& file_name, const Asker& ask) {
    if (!ask(Text("Do you want to save changes?"), true)) return FormAction::kStay;
    // WriteClientConfig has already logged the failure; the form stays open and keeps the user's
    // input.
    if (!WriteClientConfig(file_name, form.ToConfig())) return FormAction::kStay;
    // The restart is offered only after a successful save, and the form closes whichever answer is
    // given.
    if (ask(Text("Configuration has been saved") + "\r\n\r\n" + Text("Reboot the computer now?"),
            false)) {
        platform::RebootComputer(false);
    }
    return FormAction::kClose;
}

FormAction CloseConfigForm(const Asker& ask) {
    return ask(Text("Do you want to discard changes?"), false) ? FormAction::kClose
                                                               : FormAction::kStay;
}

}  // namespace orlo::client
