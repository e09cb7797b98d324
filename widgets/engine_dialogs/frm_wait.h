// TfrmWait: the wait window of a long engine operation: its text, a bar, Abort and
// Background Mode. Rules: (1) it shows only as TWaitShowRule allows, application-modal so
// every other window is disabled while it is up; (2) Background Mode hides it and minimises
// the main window, and the main window's restore starts it again; (3) Finish hides it and
// gives the main window back its state; the owner then deletes it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "widgets/engine_dialogs/wait_show_rule.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace orlo::widgets {

class TfrmWait : public QDialog {
  public:
    // mainWindow: minimised in background mode (the active window at Start when nil).
    explicit TfrmWait(TWaitShowRule::Clock clock = std::chrono::steady_clock::now,
                      QWidget* mainWindow = nullptr);
    ~TfrmWait() override;

    void Start(const QString& message);
    // Sets the bar, shows the window when due and lets the user interface work; false
    // once Abort was pressed.
    bool SetProgress(std::int32_t percent);
    void Finish();
    bool Shown() const { return shown_; }

    QLabel* lMessage;
    QProgressBar* pb;
    QPushButton* btnCancel;
    QPushButton* btnBgMode;
    QTimer ShowTimer;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    class RestoreFilter;
    // Shows the window when the rule says it is due.
    void Tick();
    void BackgroundMode();
    void Restored();

    TWaitShowRule rule_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> activeBefore_;
    bool shown_ = false;
    std::unique_ptr<RestoreFilter> restoreFilter_;
};

}  // namespace orlo::widgets
