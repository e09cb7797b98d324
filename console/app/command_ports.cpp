/*
 * Carries out the main window's commands by passing them to the sessions, the bills and the
 * dialogs. Rows come from MainActions and count from 1, with 0 for none, and are turned into list
 * entries here. Most dialogs are built on the stack inside ShowWindow and run to their end there,
 * while the review window and the session dialog are made elsewhere and reached through pointers.
 * Those pointers start as null and are filled by the setters, so commands that depend on them
 * check first.
 */
#include "console/app/command_ports.h"

#include <QFontDatabase>

#include "common/system_names.h"
#include "common/version_text.h"
#include "console/app/fabout.h"
#include "console/app/fcards.h"
#include "console/app/fconfig.h"
#include "console/app/fdatabase.h"
#include "console/app/fmessagesend.h"
#include "console/app/fmove.h"
#include "console/app/fpassword.h"
#include "console/app/fpasswordchange.h"
#include "console/app/fpricetest.h"
#include "console/app/fprint.h"
#include "console/app/freview.h"
#include "console/app/main_actions.h"
#include "console/bills/bills.h"
#include "console/commands/server_main.h"
#include "console/data/console_config.h"
#include "console/protocol/wake_on_lan.h"
#include "console/sessions/session_seams.h"
#include "console/sessions/sessions.h"

namespace orlo::console {

int ConsoleCommandPorts::CurrentComputerRow() {
    // Before SetActions there is no grid selection to ask for, and 0 reads as "no row".
    return actions_ != nullptr ? actions_->CurrentComputerRow() : 0;
}

std::string ConsoleCommandPorts::SelectedName() {
    const int row = CurrentComputerRow();
    const ComputerList& computers = parts_.sessions.computers();
    // The test for less than 1 comes first, so the cast never sees a negative row. Row 1 is entry
    // 0; a row past the end gives the empty name.
    if (row < 1 || static_cast<std::size_t>(row) > computers.size()) return {};
    return computers[static_cast<std::size_t>(row) - 1].name;
}

bool ConsoleCommandPorts::AskPassword() {
    // The console:: prefix is needed: the bare name would find this method instead of the free
    // function.
    return console::AskPassword(parts_.config.Password, parts_.messages, &parts_.window);
}

void ConsoleCommandPorts::WakeComputer(const tcomputer& computer) {
    console::WakeComputer(computer);
}

// Empty while the computer is offline: F11 then shows the unknown address.
std::string ConsoleCommandPorts::PeerAddress(const tcomputer& computer) {
    return computer.connection != nullptr ? computer.connection->PeerAddress() : std::string();
}

bool ConsoleCommandPorts::HasOpenBill(const tcomputer& computer) {
    return parts_.bills.HasBillWindow(computer);
}

void ConsoleCommandPorts::ShowBill(tcomputer& computer) {
    parts_.bills.ShowBill(computer);
}

void ConsoleCommandPorts::ShowBillAtRow(int row) {
    const auto& open = parts_.bills.OpenBills();
    // A row may outlast the bill it stood for, so one outside the open bills is ignored.
    if (row < 1 || static_cast<std::size_t>(row) > open.size()) return;
    parts_.bills.ShowBill(*open[static_cast<std::size_t>(row) - 1]);
}

// A new counter bill is shown at once; a cancelled name makes none.
void ConsoleCommandPorts::NewCounterBill() {
    if (OpenBill* bill = parts_.bills.NewBill(nullptr)) parts_.bills.ShowBill(*bill);
}

void ConsoleCommandPorts::ChangeSession(tcomputer& computer) {
    SessionDialogResult result;
    // The tests run in this order: without a dialog or a running session nothing is shown. A
    // cancelled dialog, or one that names no computer, leaves the session as it was.
    if (session_dialog_ == nullptr || !IsRunning(computer) ||
        !session_dialog_->ShowSessionDialog({computer.name}, "Change", true, result) ||
        result.computer == nullptr)
        return;
    // The terms go to the computer the dialog returned, not to the argument.
    parts_.sessions.ChangeSession(*result.computer,
                                  {result.customer_name, result.discount, result.limit_kind,
                                   result.limit_value, result.cards});
}

void ConsoleCommandPorts::ShowWindow(Window window) {
    QWidget* owner = &parts_.window;
    // Shared by the move and switch dialogs, which need the same parts.
    const SessionMoveParts move{parts_.data, parts_.sessions,      parts_.sender,
                                parts_.view, parts_.session_bills, parts_.messages};
    switch (window) {
        case kMove: {
            Tfmove dialog(move, owner);
            // The name is empty when no computer is selected.
            dialog.logic().Run(SelectedName());
            break;
        }
        case kSwitch: {
            Tfswitch dialog(move, owner);
            dialog.logic().Run(SelectedName());
            break;
        }
        case kMessage: {
            Tfmessagesend dialog(parts_.config, parts_.sessions, parts_.messages,
                                 common::LocalComputerName(), owner);
            dialog.exec();
            break;
        }
        case kPrepaid: {
            Tfcards dialog(
                parts_.data, parts_.card_types, parts_.messages,
                [this] {
                    // Built when the dialog asks for it, so the VAT is taken from the
                    // configuration at that moment.
                    return CardSale::Parts{parts_.data,          parts_.clock,
                                           parts_.counter_bills, parts_.messages,
                                           parts_.card_types,    parts_.config.ComputerVAT};
                },
                owner);
            dialog.exec();
            break;
        }
        case kChangePassword: {
            Tfpasswordchange dialog(parts_.config, parts_.data, parts_.sessions, parts_.sender,
                                    parts_.messages, owner);
            dialog.exec();
            break;
        }
        case kDatabase: {
            Tfdatabase dialog(parts_.data, parts_.messages, parts_.bills_open, parts_.restart,
                              owner);
            dialog.exec();
            break;
        }
        case kPriceTest: {
            Tfpricetest dialog(parts_.config, parts_.messages, owner);
            dialog.exec();
            break;
        }
        case kAbout: {
            Tfabout dialog(parts_.version, owner);
            dialog.exec();
            break;
        }
        case kConfiguration: {
            Tfconfig dialog(parts_.data, parts_.config, parts_.messages, QFontDatabase::families(),
                            parts_.restart_keeping_sessions, owner);
            // Set before exec() so that the preview is ready when the dialog opens. The last
            // callback holds the dialog by reference, which requires that it is not called after
            // this block ends.
            dialog.SetPreview({common::GetWindowsUserName(), [this] { return parts_.clock.Now(); },
                               common::GetShortVersionText(parts_.version), printing_,
                               [this, &dialog] { ShowPrintSetup(parts_.config, &dialog); }});
            dialog.exec();
            break;
        }
        case kReview:
            // The window belongs to the whole run and is only shown here; before SetReview the
            // command does nothing.
            if (review_ != nullptr) review_->ShowReview();
            break;
        case kPrintSetup:
            ShowPrintSetup(parts_.config, owner);
            break;
    }
}

}  // namespace orlo::console
