// The logic of the console's small operator dialogs, without their windows: the password
// prompt and the password change (the password is held and stored only as its salted
// verifier; an empty password stays valid), the message to customers (limited to what
// one protocol line carries), the deletion of all business data (only after a good
// backup copy) and the price calculation test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"
#include "common/money.h"

namespace orlo::console {

struct ConsoleConfig;
class Sessions;
class CommandSender;
class ServerMessages;
class Tdata;

// Whether the typed text is the operator password whose verifier is stored.
bool PasswordMatches(std::string_view typed, std::string_view stored);

// Tfpassword's OK: false, after "Invalid password", when the text is not the password.
bool PasswordPromptOk(std::string_view typed, std::string_view stored, ServerMessages& messages);

// Tfpasswordchange's OK: false, after "Incorrect password confirmation", when the two
// texts differ; otherwise the new verifier goes to memory, CONFIG and every connected
// client ("PASSWORD"), and the operator is told.
bool ChangePassword(std::string_view password, std::string_view confirmation, ConsoleConfig& config,
                    Tdata& data, const Sessions& sessions, CommandSender& sender,
                    ServerMessages& messages);

// The longest message text (bytes) that fits one protocol line: the client refuses a
// line beyond 16384 hexadecimal characters, two per byte of "MESSAGE host\r\ntext".
std::size_t MaxMessageLength(std::string_view host);

// Tfmessagesend.
class MessageSend {
  public:
    MessageSend(ConsoleConfig& config, Sessions& sessions, ServerMessages& messages,
                std::string host);

    std::string text;                    // the memo
    std::vector<std::string> computers;  // every computer, in list order
    std::vector<bool> checked;

    void OnShow();  // the last message, every computer checked
    void CheckAll(bool check);
    // "Send": false keeps the dialog open.
    bool Send();

  private:
    ConsoleConfig& config_;
    Sessions& sessions_;
    ServerMessages& messages_;
    std::string host_;
};

// Tfdatabase's "Delete all data" with its questions; `bills_open` answers whether a bill
// window is open. Returns true when the data was deleted: the caller then frees the
// computers and restarts the program.
bool DeleteAllData(Tdata& data, ServerMessages& messages, const std::function<bool()>& bills_open);

// Tfpricetest's "Calculate": the price of a session from the date's day and the time's
// time of day, lasting the typed minutes (0 when they are no number).
common::Money TestPrice(common::DateTime date, common::DateTime time, std::string_view minutes,
                        const ConsoleConfig& config);

}  // namespace orlo::console
