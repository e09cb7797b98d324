/*
 * Starts the installer: it reads the options, looks up the operator's account, gathers the
 * settings and system actions for a SetupWizard, and runs the window until the event loop ends.
 * Wrong arguments or an unknown account show an error box and return 2 before any wizard exists.
 * The application object comes first because the message boxes need it.
 */
#include "setup/app/setup_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <cstdlib>
#include <filesystem>

#include "common/language.h"
#include "common/version_text.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/os/power.h"
#include "platform/os/privilege.h"
#include "platform/os/program_path.h"
#include "platform/os/user_locale.h"
#include "platform/qt/registry.h"
#include "setup/app/fmain.h"
#include "setup/app/screen_messages.h"
#include "setup/close_request_sender.h"
#include "setup/resource_text.h"
#include "setup/setup_texts.h"
#include "setup/setup_wizard.h"

namespace orlo::setup {
namespace {

constexpr char kWebAddress[] = "https://www.orlo.example/";
// How long the programs have to end after the close request.
constexpr int kCloseWaitMs = 10000;

// "/mnt" becomes "/mnt/", "/mnt/" stays as it is, and an empty folder becomes "/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The link opens in the operator's session, not as root.
void OpenLink(const std::string& url, const std::string& account) {
    // Switches account only when running as root for some other named account. The "--" ends
    // runuser's own options, so xdg-open is taken as the command.
    if (geteuid() == 0 && !account.empty() && account != "root") {
        QProcess::startDetached("runuser", {"-u", QString::fromStdString(account), "--", "xdg-open",
                                            QString::fromStdString(url)});
    } else {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
}

}  // namespace

std::optional<SetupOptions> ParseSetupOptions(const std::vector<std::string>& arguments,
                                              const std::string& sudoUser) {
    SetupOptions options;
    options.operatorName = sudoUser;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // An option in last place has no value and is refused like an unknown one. A repeated
        // option takes its last value.
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--root" && hasValue) {
            options.root = WithSlash(arguments[++i]);
        } else if (arguments[i] == "--operator" && hasValue) {
            options.operatorName = arguments[++i];
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int RunSetupProgram(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Orlo Setup");
    // Whatever mask the caller had, new files get at most mode 644 and folders 755, so other
    // accounts can still read them.
    umask(022);
    ScreenMessages messages;

    std::vector<std::string> arguments;
    // Taken from Qt rather than argv, after QApplication has removed the options it handles
    // itself; mid(1) drops the program name.
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        arguments.push_back(argument.toStdString());
    }
    const char* sudoUser = std::getenv("SUDO_USER");
    // getenv returns null when the variable is unset, and a std::string must not be built from
    // null; root then stands in.
    const std::optional<SetupOptions> options =
        ParseSetupOptions(arguments, sudoUser != nullptr ? sudoUser : "root");
    if (!options) {
        messages.ErrorBox(SetupText("Usage: setup [--root FOLDER] [--operator ACCOUNT]"));
        return 2;
    }
    const std::optional<Account> account = LookupAccount(options->operatorName);
    if (!account) {
        messages.ErrorBox(FormatSetupText("There is no account %s", options->operatorName));
        return 2;
    }
    // With --root /mnt the machine scope uses /mnt/etc/xdg/orlo/registry.ini instead of the
    // running system's store. The user scope is left alone.
    if (options->root != "/") {
        platform::OverrideRegistryFile(platform::RegistryRoot::kLocalMachine,
                                       options->root + "etc/xdg/orlo/registry.ini");
    }

    engine::TZEMEngineGuard engine;
    engine::RegisterSqlExpressionParser();

    // The installation source is the folder of the setup program itself; the version is read from
    // the orlosrv beside it.
    const std::string source =
        WithSlash(std::filesystem::path(platform::ProgramFilePath()).parent_path().string());
    const std::string consoleVersion = common::GetFileVersionText(source + "orlosrv");
    // A prefix test: "cs_CZ" selects Czech, while "en_US" gives 0.
    const std::uint32_t locale =
        platform::UserLocale().rfind("cs", 0) == 0 ? common::kLocaleCzech : 0;
    InstallSettings settings{
        InstallLayout{options->root}, source, *account, locale, consoleVersion, kWebAddress};
    // A copy that the callbacks below capture by value, so they do not depend on settings.
    const InstallLayout layout = settings.layout;
    WizardSystem system;
    system.isAdmin = [] { return platform::IsAdmin(); };
    system.sendCloseRequests = [layout] { SendCloseRequests(layout.RuntimeUsersFolder()); };
    system.closeRunningPrograms = [layout] {
        return CloseRunningPrograms(layout.RuntimeUsersFolder(), kCloseWaitMs);
    };
    system.switchLanguage = [](std::uint32_t chosen) {
        common::LoadLanguageModule(common::LanguageAbbreviation(chosen));
    };
    system.reboot = [] { platform::RebootComputer(false); };
    system.licenceText = [](std::uint32_t chosen) { return LicenceText(chosen); };

    // Declared before the window, so the window, which refers to the wizard, is destroyed first.
    SetupWizard wizard(settings, std::move(system), messages, consoleVersion, locale);
    Tfmain window(wizard, kWebAddress,
                  [name = account->name](const std::string& url) { OpenLink(url, name); });
    window.show();
    // By Qt's default, returns once the last window has closed.
    return application.exec();
}

}  // namespace orlo::setup
