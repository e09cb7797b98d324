// A test switch with the name a test's trace gives it: a table of them runs one workload
// with each switch off in turn and compares it with the run with all on.
#pragma once

namespace orlo::test {

struct NamedSwitch {
    const char* name;
    bool& allowed;
};

}  // namespace orlo::test
