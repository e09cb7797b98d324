// Whether the desktop's screen saver is running, asked over the session bus
// without blocking: each Ask sends one question (unless one is under way)
// and Active gives the latest answer (false until one arrives or when no
// screen saver service answers).
#pragma once

#include <QObject>

namespace orlo::client {

class ScreenSaver : public QObject {
  public:
    explicit ScreenSaver(QObject* parent = nullptr) : QObject(parent) {}
    void Ask();
    bool Active() const { return active_; }

  private:
    bool active_ = false;
    bool asking_ = false;
};

}  // namespace orlo::client
