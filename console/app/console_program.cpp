/*
 * Runs the console from its command line to its exit. The start checks the listen address, settles
 * the data folder and takes the instance lock before it opens the database, and then builds the
 * parts in order of dependence. Where two parts need each other, one is bound later or reached
 * through a pointer that starts as null. The network services start once the main form is created,
 * and the event loop runs until the program is told to quit. The end goes the other way: input
 * stops, the form is closed down, window and data are released, and a requested restart comes
 * last.
 */
#include "console/app/console_program.h"

#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QPrintDialog>
#include <QProcess>
#include <QTabWidget>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/data_folder.h"
#include "common/key_settings.h"
#include "common/language.h"
#include "common/system_names.h"
#include "common/version_text.h"
#include "console/app/command_ports.h"
#include "console/app/fbill.h"
#include "console/app/fcomputer.h"
#include "console/app/forlosrv.h"
#include "console/app/freview.h"
#include "console/app/main_actions.h"
#include "console/app/message_boxes.h"
#include "console/app/print.h"
#include "console/bills/bill_choices.h"
#include "console/bills/bills.h"
#include "console/cards/card_types.h"
#include "console/commands/main_commands.h"
#include "console/data/data_computer_rows.h"
#include "console/data/data_module.h"
#include "console/protocol/client_server.h"
#include "console/protocol/discovery.h"
#include "console/reports/review_pages.h"
#include "console/sessions/sessions.h"
#include "engine/components/engine_startup.h"
#include "engine/sql/sql_registration.h"
#include "platform/gui/guarded_application.h"
#include "platform/os/command_line.h"
#include "platform/os/program_path.h"
#include "platform/qt/close_request_channel.h"

namespace orlo::console {
namespace {

// The key settings of the data folder; a missing file is written with the defaults so
// that the installation can change them in one place.
common::KeySettings KeysOf(const std::string& folder) {
    const std::string file = folder + common::kKeySettingsFileName;
    const common::KeySettings keys = common::ReadKeySettings(file);
    // Only a missing file is written, so one that the installation has edited is never overwritten
    // here.
    if (!std::filesystem::exists(file)) {
        try {
            common::WriteKeySettings(file, keys);
        } catch (const std::exception&) {
            // the built-in values serve this run
        }
    }
    return keys;
}

}  // namespace

std::string SwitchValue(const std::vector<std::string>& arguments, std::string_view name) {
    for (const std::string& argument : arguments) {
        if (argument.size() > name.size() + 2 && (argument[0] == '-' || argument[0] == '/') &&
            strncasecmp(argument.c_str() + 1, name.data(), name.size()) == 0 &&
            argument[name.size() + 1] == '=') {
            return argument.substr(name.size() + 2);
        }
    }
    return {};
}

std::optional<ListenPlace> ParseListenPlace(std::string_view value) {
    ListenPlace place;
    // No value is not an error: the place keeps its default address and port.
    if (value.empty()) return place;
    const std::size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = value.substr(colon + 1);
        std::uint32_t port = 0;
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), port);
        // The whole text after the colon must be a number. "5000x" stops early and fails on end,
        // while "70000" fits the 32-bit variable and is caught by the range test, before the cast
        // could cut it down to 4464.
        if (digits.empty() || error != std::errc{} || end != digits.end() || port > 65535)
            return std::nullopt;
        place.port = static_cast<std::uint16_t>(port);
        value = value.substr(0, colon);
    }
    // The address must be numeric, since setAddress looks up no host names; an IPv6 address parses
    // but is turned down by the protocol test.
    if (!place.address.setAddress(
            QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))) ||
        place.address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return place;
}

int RunConsoleProgram(int argc, char** argv, SessionClock& clock) {
    // An exception that leaves a timer or a slot is logged and shown in an error box
    // over the main window; the console goes on.
    platform::GuardedApplication application(argc, argv);
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) {
        arguments.push_back(argument.toStdString());
    }
    const std::string listen = SwitchValue(arguments, "listen");
    const std::optional<ListenPlace> place = ParseListenPlace(listen);
    // Checked before the data folder is touched, so a mistyped address leaves nothing behind on
    // disk.
    if (!place) {
        std::fprintf(stderr, "orlosrv: -listen=%s is no IPv4 address with an optional :PORT\n",
                     listen.c_str());
        return 2;
    }
    // Has to come before DataFolder() is asked below, or the lock, the keys and the database would
    // be looked for in the wrong folder.
    common::SetDataFolderOverride(SwitchValue(arguments, "datafolder"));
    common::SyncProgramLanguage(false);

    // File names are appended to this text directly, so it must end with a separator.
    const std::string folder = common::DataFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    ::chmod(folder.c_str(), 0700);
    QLockFile instance(QString::fromStdString(folder + "orlosrv.lock"));
    // With 0 a lock never expires by age, however long the console holding it has been running.
    instance.setStaleLockTime(0);
    const bool single = instance.tryLock(0);
    // A second console on the same data folder ends quietly with code 0. With the ADMIN switch it
    // goes on without holding the lock, which is why the end of the run looks at single again.
    if (!single && !platform::HasSwitch(arguments, "ADMIN")) return 0;

    // Best effort: an ordinary user may not raise its priority.
    ::setpriority(PRIO_PROCESS, 0, -5);
    QApplication::setApplicationName(QString::fromUtf8(ServerMain::kApplicationTitle.data(),
                                                       ServerMain::kApplicationTitle.size()));

    // Declared ahead of the data module, so the engine is still up when the data module is
    // released.
    engine::TZEMEngineGuard engine;
    engine::RegisterSqlExpressionParser();
    const common::KeySettings keys = KeysOf(folder);
    ScreenMessages messages;
    auto data = std::make_unique<Tdata>(folder + "orlosrv.zdb", folder + "orlobak.zdb",
                                        keys.DatabasePassword);
    try {
        // A failure is shown but does not end the start; later readers of the database have to
        // cope with one that did not open.
        data->CreateIfMissing();
    } catch (const std::exception& e) {
        messages.ErrorBox(e.what());
    }

    ConsoleConfig config = DefaultConsoleConfig();
    CardTypes cardTypes(*data);
    DataComputerRows rows(*data);
    auto window = std::make_unique<Tforlosrv>();
    // The client server is built before ServerMain, yet must ask it whether the program is
    // closing. The callback reads this pointer at each call, and null counts as not closing.
    ServerMain* closing = nullptr;
    ClientServerOptions clientOptions;
    clientOptions.listen_address = place->address;
    clientOptions.port = place->port;
    clientOptions.initial_key = keys.ProtocolKey;
    clientOptions.closing = [&closing] { return closing != nullptr && closing->Closing(); };
    clientOptions.client_accepted = [&window] { window->HideWaitPanel(); };
    ClientServer clients(std::move(clientOptions), *window);
    DiscoveryService discovery(
        {.listen_address = place->address, .listen_port = place->port, .subnets = {}});
    const std::string version = common::GetFileVersionText(platform::ProgramFilePath());
    const std::string shortVersion = common::GetShortVersionText(version);
    const std::string user = common::GetWindowsUserName();
    Printing printing({*data, config, clock, shortVersion});
    BillWindowsOnScreen billWindows(
        window.get(), [&window] { window->RefreshGrids(); },
        [&window](const OpenBill& bill) { window->RefreshBill(bill); });
    Bills bills({*data, config, clock, clients, messages, billWindows, &printing, user});
    // Serves the command ports below in two roles, as their counter bills and as their session
    // bills.
    BillChoices counterBills(bills);
    Sessions sessions(config, {clock, clients, bills, rows, *window});
    // Bills and sessions need each other: the sessions take the bills when constructed, and the
    // bills learn of the sessions here.
    bills.Bind(sessions);
    // The bills restored at start are opened before the session dialog exists.
    ConsoleCommandPorts* commandPorts = nullptr;
    billWindows.Bind({bills, *data, config, messages, [&commandPorts](tcomputer& computer) {
                          if (commandPorts != nullptr) commandPorts->ChangeSession(computer);
                      }});
    ServerMain main(config,
                    {*data, *window, messages, clock, &sessions, &cardTypes, shortVersion, user});
    closing = &main;
    window->Bind(main, &sessions, &bills);
    main.FormCreate();
    // Clients are let in only now that the form is created and the window is bound to the sessions
    // and bills.
    clients.Listen(sessions);
    discovery.Start();

    // The main window's commands, and the session dialog made once for the whole run.
    ConsoleCommandPorts ports({*window, *data, config, sessions, clients, messages, *window, bills,
                               counterBills, counterBills, cardTypes.list(), clock, version,
                               [&main, &sessions] {
                                   // The computers go before the restart, so that the
                                   // close step writes none of them back.
                                   while (!sessions.computers().empty() &&
                                          sessions.RemoveComputer(sessions.computers()[0])) {
                                   }
                                   // Also reached when RemoveComputer refuses a computer and so
                                   // ends the loop; the restart then goes ahead with that computer
                                   // still listed.
                                   main.CloseAndTerminate(true);
                               },
                               [&main] { main.CloseAndTerminate(true); },
                               [&bills] { return !bills.OpenBills().empty(); }});
    std::vector<common::tdiscount> discounts;
    try {
        // If this fails, the session dialog is built with an empty discount list.
        discounts = LoadDiscounts(*data);
    } catch (const std::exception& e) {
        messages.ErrorBox(e.what());
    }
    auto* fcomputer = new Tfcomputer(sessions, rows, messages, ports, config.RegisteredCustomers,
                                     std::move(discounts), window.get());
    ports.SetSessionDialog(&fcomputer->logic());
    // From here on a bill window's "Change" has an effect; the session dialog was set just before,
    // so the first click already finds it.
    commandPorts = &ports;
    MainCommands commands({config, sessions, clients, messages, fcomputer->logic(), ports});
    auto* actions = new MainActions(*window, commands);
    ports.SetActions(actions);

    // The review window, made once for the run; its page in front is stored at the end.
    std::optional<std::int32_t> reviewPage;
    try {
        // -1 stands for a missing key and leaves reviewPage empty, so that InitialReviewPage can
        // tell "nothing stored" from a stored page.
        if (const std::int32_t stored = data->ReadConfigInt("ReviewDefaultPage", -1); stored != -1)
            reviewPage = stored;
    } catch (const std::exception&) {
        // a database that did not open: the last page, as for a missing key
    }
    ReviewSetup review;
    review.settings = config;
    review.title = main.WindowTitle();
    review.registeredCustomers = config.RegisteredCustomers;
    review.page = InitialReviewPage(reviewPage, config.RegisteredCustomers);
    review.ocn = config.OCN;
    review.currentUser = user;
    review.askPassword = [&ports] { return ports.AskPassword(); };
    review.now = [&clock] { return clock.Now(); };
    review.data = data.get();
    review.printing = &printing;
    // Over the review (the modal window asking), not behind it over the main window.
    review.confirmPrinter = [&window](QPrinter& printer) {
        QWidget* modal = QApplication::activeModalWidget();
        return QPrintDialog(&printer, modal != nullptr ? modal : window.get()).exec() ==
               QDialog::Accepted;
    };
    review.bills = &bills;
    auto* freview = new Tfreview(std::move(review), messages, window.get());
    ports.SetReview(freview);
    ports.SetPrinting(&printing);
    // Looks up the page when called, so the page in front at that moment is the one reported.
    window->SetReviewPage([freview] { return freview->pagecontrol()->currentIndex(); });
    actions->UpdateStatusBar(config);
    window->show();
    window->StartTimers();

    // The handler refers to main, so the server is created after it and closed before the form is
    // taken down.
    platform::CloseRequestServer closeRequests([&main](const platform::CloseRequestValues& r) {
        main.CloseRequest(r.parameter, r.check);
    });
    closeRequests.Listen(platform::CloseRequestSocketPath("orlosrv"));

    const int code = QApplication::exec();
    // The sources of outside requests are shut first, so none of them reaches the form while
    // FormDestroy runs.
    closeRequests.Close();
    clients.Stop();
    discovery.Stop();
    try {
        // An exception is shown and goes no further, because the releases, the unlocking and the
        // restart below must still happen.
        main.FormDestroy();
    } catch (const std::exception& e) {
        messages.ErrorBox(e.what());
    }
    // The window goes before the data module that its parts were given.
    window.reset();
    data.reset();
    // Must precede the restart: the new process would otherwise find the lock held and, without
    // the ADMIN switch, end at once.
    if (single) instance.unlock();
    if (main.RestartRequested()) {
        QStringList again = QCoreApplication::arguments();
        // The first entry is the program itself, which startDetached takes separately. The others
        // are passed on, so the new run keeps switches such as -datafolder and -listen.
        again.removeFirst();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), again);
    }
    return code;
}

}  // namespace orlo::console
