// The yes/no question of the programs. The question goes to one replaceable
// answerer: by default a modal message box captioned with the resource text
// "Confirm", so that the logic that asks can be driven by tests without a box.
#pragma once

#include <functional>
#include <string>

namespace orlo::platform {

// True when the answer is Yes. The default box shows the question icon and
// the buttons Yes and No, No being the default (Enter) unless default_yes;
// the application's stay-on-top windows are normal while it is shown. Without
// a QApplication the answer is the default one.
bool AskYesNo(const std::string& question, bool default_yes);

// Replaces the answerer; an empty one restores the message box.
using YesNoAnswerer = std::function<bool(const std::string& question, bool default_yes)>;
void SetYesNoAnswerer(YesNoAnswerer answerer);

}  // namespace orlo::platform
