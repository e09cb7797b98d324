/*
 * Carries out the operator dialogs' decisions: each function checks its input, reports a refusal
 * through ServerMessages and returns false before anything is changed or sent. A password change
 * passes from the database to the configuration in memory and then to the connected clients.
 * MessageSend is filled by OnShow, edited through its public fields and read by Send, which finds
 * the computers again by name. Deleting all data goes through questions, a backup and one
 * DataChange, while TestPrice only computes.
 */
#include "console/commands/operator_dialogs.h"

#include <cmath>

#include "common/password_verifier.h"
#include "common/text_helpers.h"
#include "console/commands/server_main.h"
#include "console/data/config_text.h"
#include "console/data/console_config.h"
#include "console/data/data_change.h"
#include "console/data/data_module.h"
#include "console/sessions/session_price.h"
#include "console/sessions/session_seams.h"
#include "console/sessions/sessions.h"
#include "engine/components/database.h"

namespace orlo::console {
namespace {

constexpr std::size_t kMaxProtocolLine = 16384;  // hexadecimal characters, line end not counted
constexpr std::string_view kMessageCommand = "MESSAGE ";
constexpr std::string_view kLineBreak = "\r\n";

}  // namespace

bool PasswordMatches(std::string_view typed, std::string_view stored) {
    // Without a stored verifier only empty text matches, and CheckPassword is not consulted.
    if (stored.empty()) return typed.empty();
    return common::CheckPassword(typed, stored);
}

bool PasswordPromptOk(std::string_view typed, std::string_view stored, ServerMessages& messages) {
    if (PasswordMatches(typed, stored)) return true;
    messages.ErrorBox("Invalid password");
    return false;
}

bool ChangePassword(std::string_view password, std::string_view confirmation, ConsoleConfig& config,
                    Tdata& data, const Sessions& sessions, CommandSender& sender,
                    ServerMessages& messages) {
    if (password != confirmation) {
        messages.ErrorBox("Incorrect password confirmation");
        return false;
    }
    // Everything below handles the verifier; the typed text itself goes no further than this line.
    const std::string verifier = password.empty() ? "" : common::MakePasswordVerifier(password);
    // The database comes first: if this write throws, memory and the clients keep the old
    // password.
    data.WriteConfig("Password", verifier);
    config.Password = verifier;
    const ComputerList& computers = sessions.computers();
    for (std::size_t i = 0; i < computers.size(); ++i) {
        // Computers without a connection are skipped, as there is nothing to send the command
        // through.
        if (computers[i].connection != nullptr) {
            sender.SendCommand(computers[i].connection, "PASSWORD", verifier);
        }
    }
    messages.InformationBox("Password has been changed");
    return true;
}

std::size_t MaxMessageLength(std::string_view host) {
    const std::size_t fixed = kMessageCommand.size() + host.size() + kLineBreak.size();
    const std::size_t bytes = kMaxProtocolLine / 2;
    // For the host "PC1" the fixed part is 8 + 3 + 2 = 13 bytes, which leaves 8192 - 13 = 8179 for
    // the text. The comparison comes first because the unsigned subtraction would wrap to a huge
    // length for a very long host name.
    return fixed >= bytes ? 0 : bytes - fixed;
}

MessageSend::MessageSend(ConsoleConfig& config, Sessions& sessions, ServerMessages& messages,
                         std::string host)
    : config_(config), sessions_(sessions), messages_(messages), host_(std::move(host)) {}

void MessageSend::OnShow() {
    computers.clear();
    const ComputerList& list = sessions_.computers();
    for (std::size_t i = 0; i < list.size(); ++i) computers.push_back(list[i].name);
    // Keeps one flag per name; Send uses the same index for both vectors, so they must stay
    // equally long.
    checked.assign(computers.size(), true);
    text = config_.Message;
}

void MessageSend::CheckAll(bool check) {
    checked.assign(computers.size(), check);
}

bool MessageSend::Send() {
    // Trimming serves this test only; the text is sent with its blanks as typed.
    if (common::TrimBlanks(text).empty()) {
        messages_.ErrorBox("No text to send");
        return false;
    }
    if (text.size() > MaxMessageLength(host_)) {
        messages_.ErrorBox("The text is too long: at most " +
                           std::to_string(MaxMessageLength(host_)) + " characters can be sent");
        return false;
    }
    bool any = false;
    for (std::size_t i = 0; i < checked.size(); ++i) any = any || checked[i];
    if (!any) {
        messages_.ErrorBox("No selected computer");
        return false;
    }
    // Remembered before sending, so the next OnShow offers the text again even if no computer
    // received it. ServerMain::FormDestroy later writes it to the database under the key
    // "Message".
    config_.Message = text;
    int sent = 0;
    for (std::size_t i = 0; i < computers.size(); ++i) {
        if (!checked[i]) continue;
        tcomputer* computer = sessions_.FindComputer(computers[i]);
        // The names date from OnShow, so a computer may be gone or no longer running by now; such
        // entries are passed over and not counted.
        if (computer == nullptr || ConnectionState(*computer) != kConnectedRunning) continue;
        if (sessions_.SendTextMessage(*computer, text)) ++sent;
    }
    if (sent == 0) {
        messages_.ErrorBox("Message has not been sent\r\nThere is no computer logged in");
        return false;
    }
    messages_.InformationBox("Message has been sent (" + std::to_string(sent) + "x)");
    return true;
}

bool DeleteAllData(Tdata& data, ServerMessages& messages, const std::function<bool()>& bills_open) {
    // Shared by the two checks below, so both give the same message.
    const auto bills_closed = [&] {
        if (!bills_open()) return true;
        messages.ErrorBox("All bills must be closed and paid before deleting data");
        return false;
    };
    if (!bills_closed()) return false;
    if (!messages.ConfirmationBox("Are you sure you want to delete all data?", false)) return false;
    if (!messages.ConfirmationBox(
            "Are you sure you want to delete all data?\r\nYou can not take this operation back!",
            false)) {
        return false;
    }
    // Asked again because a bill may have been opened while the two questions were on screen.
    if (!bills_closed()) return false;
    // The backup is the only way back: without it nothing is deleted.
    if (!data.BackupDatabase()) {
        messages.ErrorBox("The database could not be copied to " + data.BackupPath() +
                          "\r\nNothing has been deleted");
        return false;
    }
    // The copy leaves the database as it found it; the change opens it when closed.
    DataChange change(data.database());
    // All six tables are emptied within the one change opened above.
    for (const char* table :
         {"TRANSACTION", "COMPUTER", "CARDHISTORY", "BILLPAYMENT", "BILLITEM", "BILL"}) {
        data.RunSQL(std::string("DELETE FROM ") + table, false);
    }
    // Reached only when every DELETE returned normally; an exception leaves the function before
    // the commit.
    change.Commit();
    return true;
}

common::Money TestPrice(common::DateTime date, common::DateTime time, std::string_view minutes,
                        const ConsoleConfig& config) {
    std::int32_t count = 0;
    // The count is reset explicitly, so the result does not depend on what a failed parse left in
    // it.
    if (!ParseConfigInt(common::TrimBlanks(minutes), count)) count = 0;
    // The day comes from one value and the time of day from the other. The absolute value keeps
    // the fraction positive for a negative time: -1.25 gives 0.25, which is 06:00.
    const common::DateTime login = std::trunc(date) + std::abs(time - std::trunc(time));
    // Date-times count days, so 90 minutes add 90 / 1440 = 0.0625.
    const common::DateTime evaluation = login + count / 1440.0;
    return SessionPrice(login, evaluation, {}, common::tdiscount{}, config);
}

}  // namespace orlo::console
