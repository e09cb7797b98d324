// The engine dialog interface filled with the Qt windows.
#include "widgets/engine_dialogs/engine_dialogs.h"

#include <memory>

#include "engine/components/database.h"
#include "engine/components/database_dialogs.h"
#include "platform/qt/ansi_text.h"
#include "widgets/engine_dialogs/frm_wait.h"
#include "widgets/engine_dialogs/pass_dialog.h"

namespace orlo::widgets {
namespace {

// One operation's wait form, finished and freed with the operation's window.
class WaitWindow : public engine::TZEMWaitWindow {
  public:
    // The form's bar starts at 0.
    explicit WaitWindow(const std::string& text) { form_.Start(platform::FromAnsi(text)); }
    ~WaitWindow() override { form_.Finish(); }
    bool Progress(std::int32_t percent) override { return form_.SetProgress(percent); }

  private:
    TfrmWait form_;
};

class QtDatabaseDialogs : public engine::TZEMDatabaseDialogs {
  public:
    bool AskPassword(engine::TZEMDatabase& database, std::string& password) override {
        if (!AskDatabasePassword(database, "")) return false;
        password = database.Password;
        return true;
    }
    std::unique_ptr<engine::TZEMWaitWindow> ShowWait(const std::string& text) override {
        return std::make_unique<WaitWindow>(text);
    }
};

}  // namespace

void InstallEngineDialogs() {
    static QtDatabaseDialogs dialogs;
    engine::SetDatabaseDialogs(&dialogs);
}

}  // namespace orlo::widgets
