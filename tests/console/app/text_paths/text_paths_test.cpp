// Every path a text with letters outside ASCII takes between a person and its stored or
// wire form, under the code pages of an English (windows-1252) and a Czech (windows-1250)
// system: the console's title and grid, its message boxes, an operator's message read by
// the customer over the real protocol, the price list stored and read back, and the
// company typed into the installer shown in the console's title. What one side shows the
// other shows unchanged, the stored bytes are those of the code page (the table's own
// oracle), and a letter the code page cannot hold is refused with a box that names it,
// nothing stored or sent.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "client/client_controller.h"
#include "client/fmessagereceive.h"
#include "common/key_settings.h"
#include "console/app/fmenuitem.h"
#include "console/app/fmessagesend.h"
#include "console/app/message_boxes.h"
#include "console/bills/bill_panel.h"
#include "console/config/price_list.h"
#include "console/protocol/client_server.h"
#include "engine/components/engine_startup.h"
#include "platform/gui/error_box.h"
#include "platform/gui/question_box.h"
#include "platform/os/code_page.h"
#include "platform/qt/ansi_text.h"
#include "setup/app/fmain.h"
#include "setup/database_installer.h"
#include "setup/install_layout.h"
#include "setup/setup_wizard.h"
#include "tests/client/scripted_console.h"
#include "tests/console/app/main_window_rig.h"
#include "tests/setup/install_rig.h"
#include "tests/setup/setup_fakes.h"

namespace orlo::console {
namespace {

// The engine's process-wide objects go at the end, so the leak check sees only real leaks.
class EngineEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { engine::EngineShutdown(); }
};
const auto* const kEngineEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

struct TextCase {
    const char* locale;    // the system whose code page the programs take
    const char16_t* text;  // as a person types or reads it
    const char* bytes;     // its bytes in that code page; nullptr when the page lacks a letter
    char32_t refused;      // that letter
};

// The bytes in octal: windows-1252 and windows-1250 agree on á \341, é \351, í \355;
// 1252 has è \350 and û \373, 1250 has ř \370, š \232 and ě \354.
constexpr TextCase kCases[] = {
    {"en_US.UTF-8", u"Café Nova", "Caf\351 Nova", 0},
    {"en_US.UTF-8", u"Kavárna U Lípy", "Kav\341rna U L\355py", 0},
    {"en_US.UTF-8", u"Crème brûlée", "Cr\350me br\373l\351e", 0},
    {"en_US.UTF-8", u"Ořech", nullptr, U'ř'},
    {"cs_CZ.UTF-8", u"Kavárna U Lípy", "Kav\341rna U L\355py", 0},
    {"cs_CZ.UTF-8", u"Ořech a třešně", "O\370ech a t\370e\232n\354", 0},
    {"cs_CZ.UTF-8", u"Café", "Caf\351", 0},
    {"cs_CZ.UTF-8", u"Crème", nullptr, U'è'},
};

QString Typed(const TextCase& c) {
    return QString::fromUtf16(c.text);
}

// What a path gave: the texts a person sees at its far end, the bytes it stored or sent,
// and the texts of the refusing boxes.
struct Outcome {
    std::vector<QString> shown;
    std::string stored;
    std::vector<QString> refusals;
};

// Closes every modal message box as soon as its loop runs, keeping its text.
class BoxWatcher {
  public:
    BoxWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.push_back(box->text());
                box->done(QMessageBox::Yes);
            }
        });
        timer_.start(1);
    }
    std::vector<QString> texts;

  private:
    QTimer timer_;
};

class TextPaths : public ::testing::Test, protected test::MainWindowRig {
  public:
    TextPaths() {
        platform::SetYesNoAnswerer(nullptr);
        data.CreateIfMissing();
        data.ReadConsoleConfig(config);  // opens the database, as the program's start does
        window.Bind(main, &sessions);
        wire.Listen(wire_sessions);
        client::ClientControllerOptions options;
        options.link.port = wire.Port();
        options.link.discovery_listen_address = QHostAddress::LocalHost;
        options.link.discovery_listen_port = orlo::test::FreeUdpPort();
        options.link.tick_interval = std::chrono::milliseconds(50);
        options.computer_name = "pc-texts";
        options.start_command = [](const std::string&) { return true; };
        client::ClientConfig login;
        login.SERVER = "127.0.0.1";
        customer = std::make_unique<client::ClientController>(options, login, customer_windows);
        customer->Start();
    }
    ~TextPaths() override {
        customer.reset();
        wire.Stop();
        platform::SetSystemCodePage(code_page_);
    }

    // The company as stored becomes the console's title.
    Outcome Title(const TextCase& c) {
        config.Company = c.bytes;
        window.SetCaption(main.WindowTitle());
        const QString title = window.windowTitle();
        return {{title.mid(title.indexOf(" - ") + 3)}, c.bytes, {}};
    }

    // A computer named on the wire is a row of the grid.
    Outcome GridCell(const TextCase& c) {
        tcomputer& computer = sessions.RestoreComputer(c.bytes, {});
        window.ShowComputers();
        const auto* grid = window.findChild<QTableWidget*>("dgcomputers");
        Outcome out{{grid->item(0, 0)->text()}, c.bytes, {}};
        sessions.RemoveComputer(computer);
        return out;
    }

    // The information, error and question boxes.
    Outcome MessageBoxes(const TextCase& c) {
        BoxWatcher boxes;
        ScreenMessages screen;
        screen.InformationBox(c.bytes);
        screen.ErrorBox(c.bytes);
        screen.ConfirmationBox(c.bytes, false);
        return {boxes.texts, c.bytes, {}};
    }

    // The operator's message dialog sends to the client, whose window shows it.
    Outcome CustomerMessage(const TextCase& c) {
        tcomputer* computer = Customer();
        if (computer == nullptr) return {};
        Tfmessagesend dialog(config, wire_sessions, messages, "DESK");
        dialog.findChild<QPlainTextEdit*>()->setPlainText(Typed(c));
        const std::size_t before = customer_windows.messages.size();
        Outcome out;
        {
            BoxWatcher boxes;
            dialog.findChild<QPushButton*>("bok")->click();
            out.refusals = boxes.texts;
        }
        if (!out.refusals.empty()) {
            // Nothing went out: a line sent after it is the next the customer reads.
            wire_sessions.SendTextMessage(*computer, "marker");
            EXPECT_TRUE(
                orlo::test::WaitFor([&] { return customer_windows.messages.size() > before; }));
            EXPECT_EQ(customer_windows.messages.size(), before + 1);
            if (customer_windows.messages.size() > before) {
                EXPECT_EQ(customer_windows.messages.back().second, "marker");
            }
            return out;
        }
        EXPECT_TRUE(orlo::test::WaitFor([&] { return customer_windows.messages.size() > before; }))
            << ::testing::PrintToString(messages.errors);
        if (customer_windows.messages.size() == before) return out;
        const auto& [sender, text] = customer_windows.messages.back();
        client::Tfmessagereceive received(sender, text);
        out.shown = {received.Text()};
        out.stored = text;
        return out;
    }

    // The price list editor stores an item; the editor shows it again from the table.
    Outcome PriceList(const TextCase& c) {
        common::ConsoleSettings settings;
        Outcome out;
        {
            Tfmenuitem editor(data, settings, messages);
            editor.ShowFields();
            auto* form = editor.findChild<QFormLayout*>();
            qobject_cast<QLineEdit*>(form->itemAt(1, QFormLayout::FieldRole)->widget())
                ->setText(Typed(c));
            qobject_cast<QLineEdit*>(form->itemAt(3, QFormLayout::FieldRole)->widget())
                ->setText("1.5");
            BoxWatcher boxes;
            editor.findChild<QPushButton*>("bok")->click();
            out.refusals = boxes.texts;
        }
        const std::vector<tbillitem> items = ReadPriceListItems(data);
        if (items.empty()) {
            EXPECT_TRUE(messages.errors.empty()) << messages.errors.front();
            return out;
        }
        EXPECT_EQ(items.size(), 1u);
        out.stored = items.front().item;
        Tfmenuitem again(data, settings, messages);
        again.logic().item = out.stored;
        again.ShowFields();
        auto* form = again.findChild<QFormLayout*>();
        out.shown = {
            qobject_cast<QLineEdit*>(form->itemAt(1, QFormLayout::FieldRole)->widget())->text()};
        DeletePriceListItem(data, out.stored);
        return out;
    }

    // The client's computer, in a session so that messages reach it.
    tcomputer* Customer() {
        tcomputer* computer = nullptr;
        EXPECT_TRUE(orlo::test::WaitFor([&] {
            computer = wire_sessions.FindComputer("pc-texts");
            return computer != nullptr && computer->connection != nullptr;
        }));
        if (computer != nullptr && !IsRunning(*computer))
            wire_sessions.LoginComputer(*computer, {}, 0);
        return computer;
    }

    static ClientServerOptions Loopback(orlo::test::TempFolder& folder) {
        ClientServerOptions options;
        options.listen_address = QHostAddress::LocalHost;
        options.port = 0;
        options.arp_table = folder.File("arp");
        options.log = [](const std::string&) {};
        return options;
    }

    const std::string code_page_ = platform::SystemCodePage();
    test::CountingView wire_view;
    test::MemoryRows wire_rows;
    ClientServer wire{Loopback(folder), wire_view};
    Sessions wire_sessions{config, {clock, wire, bills, wire_rows, wire_view}};
    orlo::test::RecordingWindows customer_windows;
    std::unique_ptr<client::ClientController> customer;
};

// Runs every case of the table through one path and checks what came out.
void CheckPath(const char* name, bool typed, const std::function<Outcome(const TextCase&)>& run) {
    for (const TextCase& c : kCases) {
        if (c.bytes == nullptr && !typed) continue;  // a stored text is in its code page
        const QString text = Typed(c);
        SCOPED_TRACE(std::string(name) + ", " + c.locale + ": " + text.toStdString());
        platform::SetSystemCodePage(platform::CodePageForLocale(c.locale));
        const Outcome out = run(c);
        if (c.bytes != nullptr) {
            EXPECT_TRUE(out.refusals.empty()) << out.refusals.front().toStdString();
            ASSERT_FALSE(out.shown.empty());
            for (const QString& shown : out.shown)
                EXPECT_EQ(shown.toStdString(), text.toStdString());
            EXPECT_EQ(out.stored, c.bytes);
        } else {
            ASSERT_EQ(out.refusals.size(), 1u) << "one box refuses the text";
            const QString refusal = out.refusals.front();
            EXPECT_TRUE(refusal.contains(QString::fromUcs4(&c.refused, 1)))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QLatin1String(platform::SystemCodePage())))
                << refusal.toStdString();
            EXPECT_TRUE(out.shown.empty());
            EXPECT_TRUE(out.stored.empty()) << out.stored;
        }
    }
}

TEST_F(TextPaths, EveryConsolePathUnderAnEnglishAndACzechCodePage) {
    const auto path = [this](Outcome (TextPaths::*run)(const TextCase&)) {
        return [this, run](const TextCase& c) { return (this->*run)(c); };
    };
    CheckPath("window title", false, path(&TextPaths::Title));
    CheckPath("grid cell", false, path(&TextPaths::GridCell));
    CheckPath("message boxes", false, path(&TextPaths::MessageBoxes));
    CheckPath("message to the customer", true, path(&TextPaths::CustomerMessage));
    CheckPath("price list", true, path(&TextPaths::PriceList));
}

// The installer in a process of its own (its database is the console's file, opened
// under the same name): only its window and the console's main window are here.
class InstallerText : public ::testing::Test {
  public:
    // The company typed into the installer is stored in the console's database, whose
    // title then shows it.
    Outcome InstallerCompany(const TextCase& c) {
        setup::test::InstallRig rig;
        setup::RecordedMessages installer_messages;
        setup::WizardSystem system;
        system.isAdmin = [] { return true; };
        system.sendCloseRequests = [] {};
        system.closeRunningPrograms = [] { return std::vector<std::string>{}; };
        system.switchLanguage = [](std::uint32_t) {};
        system.reboot = [] {};
        system.licenceText = [](std::uint32_t) { return std::string("<p>Licence</p>"); };
        setup::SetupWizard wizard(rig.Settings(), std::move(system), installer_messages, "1.2.3.4",
                                  0);
        setup::Tfmain installer(wizard, "https://www.orlo.example/", nullptr);
        installer.show();
        installer.NextButton()->click();
        wizard.SelectChoice(setup::SetupChoice::kInstallServer);
        installer.Refresh();
        installer.NextButton()->click();
        wizard.SetAccepted(true);
        installer.Refresh();
        installer.NextButton()->click();
        EXPECT_EQ(wizard.Page(), setup::WizardPage::kPassword);
        const QList<QLineEdit*> fields = installer.findChildren<QLineEdit*>();
        EXPECT_EQ(fields.size(), 3);
        if (fields.size() != 3) return {};
        const QString texts[] = {Typed(c), "secret", "secret"};
        for (int i = 0; i < 3; ++i) {
            fields[i]->setText(texts[i]);
            emit fields[i]->textEdited(texts[i]);
        }
        Outcome out;
        {
            BoxWatcher boxes;
            installer.FinishButton()->click();
            out.refusals = boxes.texts;
        }
        const std::string folder = setup::OperatorDataFolder(rig.operatorAccount);
        if (!std::filesystem::exists(folder + setup::kDatabaseFileName)) return out;
        EXPECT_TRUE(wizard.Ended()) << ::testing::PrintToString(installer_messages.errors);
        const common::KeySettings keys =
            common::ReadKeySettings(folder + common::kKeySettingsFileName);
        out.stored = setup::DatabaseInstaller(folder, keys.DatabasePassword, installer_messages)
                         .ReadConfigValue(setup::kCompanyKey);
        window.SetCaption(WindowTitle(ServerMain::kApplicationTitle, "0.1", out.stored));
        const QString title = window.windowTitle();
        out.shown = {title.mid(title.indexOf(" - ") + 3)};
        return out;
    }

  protected:
    int argc = 1;
    char name[6] = "setup";
    char* argv[1] = {name};
    QApplication application{argc, argv};
    test::EngineStarted engine;
    Tforlosrv window;
    const std::string code_page_ = platform::SystemCodePage();
    ~InstallerText() override { platform::SetSystemCodePage(code_page_); }
};

TEST_F(InstallerText, CompanyUnderAnEnglishAndACzechCodePage) {
    CheckPath("installer company", true, [this](const TextCase& c) { return InstallerCompany(c); });
}

}  // namespace
}  // namespace orlo::console
