// The programs' application object: the edge of their event loop. An exception that
// leaves an event handler (a slot, a timer, a socket's read handler, a paint) ends
// there: it is logged and then shown, and the event loop goes on. It is shown after
// the failed handler has returned, never inside it, and one at a time: failures
// while one is shown are logged only.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace orlo::platform {

class GuardedApplication final : public QApplication {
  public:
    // Shows a caught failure's text; an error box unless the program sets another.
    using Show = std::function<void(const std::string& text)>;

    GuardedApplication(int& argc, char** argv);

    void SetShow(Show show) { show_ = std::move(show); }
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    void Caught(const std::string& text);

    Show show_;
    bool showing_ = false;
};

}  // namespace orlo::platform
