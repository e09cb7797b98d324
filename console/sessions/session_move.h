// Moving a running session to a free computer (Tfmove) and switching the running sessions
// of two computers (Tfswitch), without the windows. The session fields change places, the
// open bill windows follow their sessions and take their new computers' names (in the
// database too: a switch writes both names in one transaction), both computers' states
// are saved and the clients are told. The printed pages, their corrections and the
// customer's name go with the session: payment charges the pages of the session's
// computer, so left behind they would be charged to the wrong bill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/sessions/computer.h"

namespace orlo::console {

class Sessions;
class CommandSender;
class SessionView;
class ServerMessages;
class Tdata;

// The open bill windows, as a moved session needs them.
class SessionBills {
  public:
    virtual ~SessionBills() = default;
    // The open bill window of the number now belongs to the computer and is named after
    // it; its new name, or nothing when there is no such window.
    virtual std::optional<std::string> FollowSession(std::int32_t bill_number,
                                                     tcomputer& computer) = 0;
    // "update BILL set BILLNAME=:BILLNAME where BILLNO=:BILLNO", inside the caller's
    // transaction when there is one.
    virtual void SaveBillName(std::int32_t bill_number, const std::string& name) = 0;
};

// The dialog's window: shown modally over the logic's lists; true when closed with OK.
class ChoiceDialogView {
  public:
    virtual ~ChoiceDialogView() = default;
    virtual bool ShowModal() = 0;
};

struct SessionMoveParts {
    Tdata& data;
    Sessions& sessions;
    CommandSender& sender;
    SessionView& view;
    SessionBills& bills;
    ServerMessages& messages;
};

class SessionMove {
  public:
    SessionMove(SessionMoveParts parts, ChoiceDialogView& dialog)
        : parts_(parts), dialog_(dialog) {}

    std::vector<std::string> from;  // cbfrom: running computers
    std::vector<std::string> to;    // cbto: free computers
    int from_index = 0;
    int to_index = 0;

    // The whole command: lists, preselection of the grid's computer, the dialog, the move.
    void Run(const std::string& selected_name);

  private:
    void Move(tcomputer& source, tcomputer& target);
    SessionMoveParts parts_;
    ChoiceDialogView& dialog_;
};

class SessionSwitch {
  public:
    SessionSwitch(SessionMoveParts parts, ChoiceDialogView& dialog)
        : parts_(parts), dialog_(dialog) {}

    std::vector<std::string> computers;  // both lists: running computers
    int first = 0;
    int second = 0;

    void Run(const std::string& selected_name);
    // OK is refused while both lists select the same computer.
    bool CanClose();

  private:
    void Switch(tcomputer& one, tcomputer& other);
    SessionMoveParts parts_;
    ChoiceDialogView& dialog_;
};

}  // namespace orlo::console
