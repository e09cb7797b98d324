// The wait window's controls, showing, background mode and finish.
#include "widgets/engine_dialogs/frm_wait.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace orlo::widgets {

// Notices the main window coming back from minimised while the form waits in background.
class TfrmWait::RestoreFilter : public QObject {
  public:
    explicit RestoreFilter(TfrmWait& form) : form_(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        // Minimising the window sends the same event, so the state is checked to let only a return
        // from minimised through.
        if (event->type() == QEvent::WindowStateChange && window != nullptr &&
            !window->isMinimized()) {
            form_.Restored();
        }
        // The event is only watched: false lets the main window handle it as usual.
        return false;
    }

  private:
    TfrmWait& form_;
};

TfrmWait::TfrmWait(TWaitShowRule::Clock clock, QWidget* mainWindow)
    : lMessage(new QLabel("Wait...", this)),
      pb(new QProgressBar(this)),
      btnCancel(new QPushButton("Abort", this)),
      btnBgMode(new QPushButton("Background Mode", this)),
      rule_(std::move(clock)),
      mainWindow_(mainWindow) {
    // A dialog border without system buttons, on top, over an hour-glass.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle("Please Wait...");
    setFixedSize(312, 118);
    setCursor(Qt::WaitCursor);
    lMessage->setGeometry(0, 8, 312, 49);
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);
    pb->setGeometry(8, 60, 296, 16);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);
    btnCancel->setGeometry(52, 84, 80, 25);
    btnCancel->setDefault(true);
    btnBgMode->setGeometry(140, 84, 120, 25);
    ShowTimer.setSingleShot(true);
    // The timer uses the rule's own delay but only wakes Tick, and the rule decides whether the
    // form shows.
    ShowTimer.setInterval(TWaitShowRule::kDelay);
    connect(&ShowTimer, &QTimer::timeout, this, [this] { Tick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { rule_.Abort(); });
    connect(btnBgMode, &QPushButton::clicked, this, [this] { BackgroundMode(); });
}

TfrmWait::~TfrmWait() {
    if (restoreFilter_ != nullptr && mainWindow_ != nullptr) {
        mainWindow_->removeEventFilter(restoreFilter_.get());
    }
}

// Begins a wait, both for a new operation and after a restore. The bar is left alone, so a
// restarted wait keeps the progress it had. Without a main window given, the window active at this
// moment is taken as the one to minimise later.
void TfrmWait::Start(const QString& message) {
    lMessage->setText(message);
    if (mainWindow_ == nullptr && QApplication::activeWindow() != this) {
        mainWindow_ = QApplication::activeWindow();
    }
    rule_.Start();
    btnCancel->setFocus();
    ShowTimer.start();
}

// Reached from the timer and from every progress report, whichever comes first, so an operation
// that never returns to the event loop still gets its form through its reports.
void TfrmWait::Tick() {
    if (!rule_.Due()) return;
    ShowTimer.stop();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
}

bool TfrmWait::SetProgress(std::int32_t percent) {
    pb->setValue(percent);
    rule_.SetProgress(percent);
    Tick();
    // Runs before the answer is read, so an Abort click waiting in the queue already makes this
    // call return false. It also repaints the form while the operation holds the thread.
    QApplication::processEvents();
    return !rule_.Aborted();
}

void TfrmWait::showEvent(QShowEvent* event) {
    ShowTimer.stop();
    // Remembered so that hideEvent can hand the activation back.
    activeBefore_ = QApplication::activeWindow();
    shown_ = true;
    QDialog::showEvent(event);
}

void TfrmWait::hideEvent(QHideEvent* event) {
    ShowTimer.stop();
    // Set only by showEvent, so a hide without a show before it activates no other window.
    if (shown_) {
        if (activeBefore_ != nullptr && activeBefore_ != this) activeBefore_->activateWindow();
        shown_ = false;
    }
    QDialog::hideEvent(event);
}

void TfrmWait::BackgroundMode() {
    hide();
    ShowTimer.stop();
    if (mainWindow_ == nullptr) {
        // Nothing to minimise and so no restore to wait for: wait as at the start.
        Start(lMessage->text());
        return;
    }
    // Installed before the window is minimised, so that no restore is missed. The event of the
    // minimising itself does not pass the filter's check.
    restoreFilter_ = std::make_unique<RestoreFilter>(*this);
    mainWindow_->installEventFilter(restoreFilter_.get());
    mainWindow_->showMinimized();
    QApplication::processEvents();
}

void TfrmWait::Restored() {
    // The filter is running this call: it is only detached here, freed with the form.
    mainWindow_->removeEventFilter(restoreFilter_.get());
    Start(lMessage->text());
}

// Ends the operation from any state: shown, never shown or in background mode. The filter goes
// first, because showNormal below would otherwise reach Restored and start a new wait for an
// operation that is over.
void TfrmWait::Finish() {
    if (restoreFilter_ != nullptr && mainWindow_ != nullptr) {
        mainWindow_->removeEventFilter(restoreFilter_.get());
    }
    hide();
    // Only a window that is still minimised is brought back, so one the user has already restored
    // keeps its state.
    if (mainWindow_ != nullptr && mainWindow_->isMinimized()) mainWindow_->showNormal();
    rule_.Finish();
    ShowTimer.stop();
}

}  // namespace orlo::widgets
