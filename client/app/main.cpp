// The program `orlo`: the lock window on a customer computer, or the
// configuration window for an administrator (or with the switch CONFIG).
// A second copy ends at once; the running copy holds a lock file in the
// user's runtime folder for its lifetime.
#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <exception>
#include <string>
#include <vector>

#include "client/client_config.h"
#include "client/forlo.h"
#include "client/forloconfig.h"
#include "client/shutdown_inhibitor.h"
#include "client/start_order.h"
#include "common/key_settings.h"
#include "common/language.h"
#include "common/system_names.h"
#include "platform/gui/question_box.h"
#include "platform/os/log_file.h"
#include "platform/os/privilege.h"
#include "platform/qt/close_request_channel.h"

namespace {

// Exceptions that reach the event loop are logged, never shown.
class OrloApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            orlo::platform::WriteLogException(error, orlo::platform::kLogLimit);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace orlo;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    common::SyncProgramLanguage(true);

    client::StartFacts facts;
    facts.admin_switch = client::HasSwitch(arguments, "ADMIN");
    facts.config_switch = client::HasSwitch(arguments, "CONFIG");
    facts.is_admin = platform::IsAdmin();

    OrloApplication application(argc, argv);
    application.setApplicationName("Orlo");
    application.setQuitOnLastWindowClosed(false);

    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    QDir().mkpath(runtime + "/orlo");
    QLockFile instance(runtime + "/orlo/orlo.lock");
    facts.other_copy_runs = !facts.admin_switch && !instance.tryLock(0);

    const client::StartChoice choice = client::ChooseStart(
        facts, [] { return platform::AskYesNo(client::AdminQuestionText(), false); });
    if (choice == client::StartChoice::kEnd) return 0;
    if (choice == client::StartChoice::kConfigWindow) {
        application.setQuitOnLastWindowClosed(true);
        client::Tforloconfig window(client::ClientConfigFileName(), platform::AskYesNo);
        window.show();
        return application.exec();
    }
    client::ClientControllerOptions options;
    options.computer_name = common::LocalComputerName();
    client::ShutdownInhibitor inhibitor;
    options.shutdown_allowed_changed = [&inhibitor](bool allowed) { inhibitor.SetHeld(!allowed); };
    // The key beside orlo.ini is written by root at installation.
    const std::string config_file = client::ClientConfigFileName();
    const std::string folder = config_file.substr(0, config_file.find_last_of('/') + 1);
    options.link.initial_key =
        common::ReadKeySettings(folder + common::kKeySettingsFileName).ProtocolKey;
    client::Tforlo lock(options, config_file, facts.admin_switch);
    // Only the installer (root) may ask the client to close.
    lock.ListenForCloseRequests(platform::CloseRequestSocketPath("orlo"),
                                [](uid_t peer) { return peer == 0; });
    lock.showFullScreen();
    return application.exec();
}
