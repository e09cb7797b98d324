// The program `orlo` from its arguments to its exit code (see client_program.h).
#include "client/client_program.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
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
#include "platform/gui/guarded_application.h"
#include "platform/gui/question_box.h"
#include "platform/os/privilege.h"
#include "platform/qt/close_request_channel.h"

namespace orlo::client {

// Needs argc of at least 1, because the program name is skipped.
int RunClientProgram(int argc, char** argv, ClientProgramPlaces places) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    common::SyncProgramLanguage(true);

    StartFacts facts;
    facts.admin_switch = HasSwitch(arguments, "ADMIN");
    facts.config_switch = HasSwitch(arguments, "CONFIG");
    facts.is_admin = platform::IsAdmin();

    // An exception that reaches the event loop is logged and shown; the lock stays.
    platform::GuardedApplication application(argc, argv);
    application.setApplicationName("Orlo");
    // In lock mode closing a window must not end the program, so the loop ends by an explicit
    // quit. The configuration window below turns this back on, as closing it is the way out.
    application.setQuitOnLastWindowClosed(false);

    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // QLockFile does not create missing folders, so the folder has to exist before tryLock.
    QDir().mkpath(runtime + "/orlo");
    QLockFile instance(runtime + "/orlo/orlo.lock");
    // With the ADMIN switch the lock file is not tried at all, so such a start works beside a
    // running copy. The 0 means no waiting. The lock belongs to "instance" and lasts until this
    // function returns.
    facts.other_copy_runs = !facts.admin_switch && !instance.tryLock(0);

    const std::string config_file =
        places.config_file.empty() ? ClientConfigFileName() : places.config_file;
    // The question is passed as a function, so it appears only if ChooseStart calls it.
    const StartChoice choice =
        ChooseStart(facts, [] { return platform::AskYesNo(AdminQuestionText(), false); });
    if (choice == StartChoice::kEnd) return 0;
    if (choice == StartChoice::kConfigWindow) {
        application.setQuitOnLastWindowClosed(true);
        Tforloconfig window(config_file, platform::AskYesNo);
        window.show();
        return application.exec();
    }
    ClientControllerOptions options;
    options.link = std::move(places.link);
    options.computer_name = common::LocalComputerName();
    // Must be declared before "lock": the callback holds a reference to it, and locals are
    // destroyed in reverse order, so it outlives the window that uses the callback.
    ShutdownInhibitor inhibitor;
    options.shutdown_allowed_changed = [&inhibitor](bool allowed) { inhibitor.SetHeld(!allowed); };
    // The key beside orlo.ini is written by root at installation.
    const std::string folder = config_file.substr(0, config_file.find_last_of('/') + 1);
    // Set after places.link was moved in, so the key from the file replaces one given there. The
    // folder keeps its slash: "/etc/orlo/orlo.ini" gives "/etc/orlo/", and a name without a slash
    // gives an empty folder, that is the current directory.
    options.link.initial_key =
        common::ReadKeySettings(folder + common::kKeySettingsFileName).ProtocolKey;
    Tforlo lock(options, config_file, facts.admin_switch);
    // Only the installer (root) may ask the client to close.
    lock.ListenForCloseRequests(platform::CloseRequestSocketPath("orlo"),
                                [](uid_t peer) { return peer == 0; });
    lock.showFullScreen();
    return application.exec();
}

}  // namespace orlo::client
