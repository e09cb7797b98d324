#include "client/shutdown_inhibitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace orlo::client {
namespace {

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// The block is taken once however often it is asked for, and its descriptor
// is closed when lifted and when the holder goes; a failed take is retried.
TEST(ShutdownInhibitor, HeldOnceReleasedByClosing) {
    int takes = 0;
    int last = -1;
    bool fail = true;
    {
        ShutdownInhibitor inhibitor([&] {
            ++takes;
            if (fail) return -1;
            int ends[2];
            if (pipe(ends) != 0) return -1;
            close(ends[1]);
            return last = ends[0];
        });
        inhibitor.SetHeld(true);
        EXPECT_FALSE(inhibitor.Held());
        fail = false;
        inhibitor.SetHeld(true);
        inhibitor.SetHeld(true);
        EXPECT_TRUE(inhibitor.Held());
        EXPECT_EQ(takes, 2);
        EXPECT_TRUE(IsOpen(last));
        inhibitor.SetHeld(false);
        EXPECT_FALSE(inhibitor.Held());
        EXPECT_FALSE(IsOpen(last));
        inhibitor.SetHeld(false);
        inhibitor.SetHeld(true);
        EXPECT_EQ(takes, 3);
    }
    EXPECT_FALSE(IsOpen(last)) << "released when the holder goes";
}

}  // namespace
}  // namespace orlo::client
