// The application object a client test needs for widgets and sockets,
// made with a fixed program name and no arguments.
#pragma once

namespace orlo::test {

template <class Application>
class TestApplication {
  public:
    TestApplication() : application_(argc_, argv_) {}

  private:
    int argc_ = 1;
    char name_[13] = "client_tests";
    char* argv_[2] = {name_, nullptr};
    Application application_;
};

}  // namespace orlo::test
