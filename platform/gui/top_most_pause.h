// Lets a message box show above the application's stay-on-top windows: while
// a TopMostPause lives, those windows are normal; afterwards they are on top
// again (a window closed meanwhile is skipped). A modal dialog on show keeps its
// flags (changing them would hide it and end its loop); the boxes are on top
// themselves, so they show above it.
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
