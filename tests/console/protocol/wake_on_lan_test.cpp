/*
 * Checks the Wake-on-LAN sender over loopback: each test aims the calls at the port of a
 * UdpCapture, then reads what arrived before the capture's own marker. SetUp stops a test whose
 * socket is not bound, since Target() takes its port from that socket. The application is declared
 * before the capture, so it outlives the socket.
 */
#include "console/protocol/wake_on_lan.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "console/sessions/computer.h"
#include "tests/client/test_application.h"
#include "tests/console/protocol/udp_capture.h"

namespace orlo::console {
namespace {

class WakeOnLan : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(capture.Bound()); }
    WakeTarget Target() { return {QHostAddress::LocalHost, capture.Port()}; }

    orlo::test::TestApplication<QCoreApplication> application;
    test::UdpCapture capture;
};

TEST_F(WakeOnLan, MagicPacketIsSixOnesAndTheAddressSixteenTimes) {
    tcomputer computer;
    computer.mac_address = "00-1A-2B-3C-4D-5E";
    ASSERT_TRUE(WakeComputer(computer, Target()));
    const std::vector<QByteArray> packets = capture.UpToMarker();
    ASSERT_EQ(packets.size(), 1u);
    const QByteArray& packet = packets[0];
    // 6 leading bytes and 16 copies of a 6-byte address: 6 + 16 * 6 = 102.
    ASSERT_EQ(packet.size(), 102);
    EXPECT_EQ(packet.left(6), QByteArray(6, '\xFF'));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(packet.mid(6 + 6 * i, 6), QByteArray::fromHex("001A2B3C4D5E")) << i;
}

TEST_F(WakeOnLan, NothingIsSentForAnEmptyOrMalformedAddress) {
    for (const char* mac : {"", "00-1A-2", "001A2B3C4D5E", "zz-zz"}) {
        tcomputer computer;
        computer.mac_address = mac;
        EXPECT_FALSE(WakeComputer(computer, Target())) << mac;
    }
    const std::uint8_t nine[9] = {};
    EXPECT_FALSE(SendMagicPacket(nine, 9, Target()));
    EXPECT_FALSE(SendMagicPacket(nine, 0, Target()));
    // One marker after the refused calls covers them together: a packet from either loop or array
    // would have come before it.
    EXPECT_TRUE(capture.UpToMarker().empty());
}

}  // namespace
}  // namespace orlo::console
