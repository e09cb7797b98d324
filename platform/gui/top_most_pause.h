// Lets a message box show above the application's stay-on-top windows: while
// a TopMostPause lives, those windows are normal; afterwards they are on top
// again (a window closed meanwhile is skipped).
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace orlo::platform {

class TopMostPause {
  public:
    TopMostPause();
    ~TopMostPause();
    TopMostPause(const TopMostPause&) = delete;
    TopMostPause& operator=(const TopMostPause&) = delete;

  private:
    std::vector<QPointer<QWidget>> paused_;
};

}  // namespace orlo::platform
