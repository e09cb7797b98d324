// A UDP socket on 127.0.0.1 that collects what is sent to it. Whether something was sent
// is learnt from a marker datagram the capture sends itself afterwards, never from a wait:
// loopback hands a datagram to its receiver as it is sent, so all that was sent before
// the marker arrives before it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <vector>

#include "tests/console/protocol/scripted_client.h"

namespace orlo::console::test {

class UdpCapture {
  public:
    UdpCapture() { bound_ = socket_.bind(QHostAddress::LocalHost, 0); }

    bool Bound() const { return bound_; }
    std::uint16_t Port() const { return socket_.localPort(); }

    // Every datagram that came since the last call, up to a marker sent now; the
    // event loop runs meanwhile for senders that answer on it.
    std::vector<QByteArray> UpToMarker(int limit_ms = 60000) {
        const QByteArray marker = "capture marker " + QByteArray::number(++markers_);
        QUdpSocket().writeDatagram(marker, QHostAddress::LocalHost, Port());
        std::vector<QByteArray> received;
        bool marked = false;
        WaitFor(
            [&] {
                while (!marked && socket_.hasPendingDatagrams()) {
                    QByteArray data = socket_.receiveDatagram().data();
                    marked = data == marker;
                    if (!marked) received.push_back(std::move(data));
                }
                return marked;
            },
            limit_ms);
        EXPECT_TRUE(marked) << "the capture's own marker came back";
        return received;
    }

  private:
    QUdpSocket socket_;
    bool bound_ = false;
    int markers_ = 0;
};

}  // namespace orlo::console::test
