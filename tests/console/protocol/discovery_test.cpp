/*
 * Checks the discovery answers twice: first as a plain function from one datagram to a list of
 * answers, then through the service on real UDP sockets. A question starting with "?" lists
 * addresses, and each one inside a served subnet gets "@"; "&" gets "@" back to its sender; "*"
 * gets a "#" list of the console's addresses, sent to the broadcast address. The socket test uses
 * that last answer as an end mark, since the absence of a datagram cannot be waited for.
 */
#include "console/protocol/discovery.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <algorithm>

#include "tests/client/test_application.h"
#include "tests/console/protocol/scripted_client.h"

namespace orlo::console {
namespace {

const std::vector<Subnet> kSubnets = {{QHostAddress("127.0.0.0"), 8},
                                      {QHostAddress("192.168.5.0"), 24}};
const QHostAddress kSender("192.168.5.20");
const QHostAddress kBroadcast("192.168.5.255");

// Also checks each payload, so it fits the "?" and "&" answers but not the one to a star.
std::vector<std::string> Addresses(const std::vector<DiscoveryAnswer>& answers) {
    std::vector<std::string> addresses;
    for (const DiscoveryAnswer& answer : answers) {
        EXPECT_EQ(answer.payload, "@");
        addresses.push_back(answer.address.toString().toStdString());
    }
    return addresses;
}

// Everything but the datagram is fixed: the sender is where "&" is answered, and the address text
// is what a star's answer carries.
std::vector<DiscoveryAnswer> Answer(const std::string& datagram) {
    return AnswerDiscovery(QByteArray::fromStdString(datagram), kSender, kSubnets,
                           "192.168.5.2\r\n", kBroadcast);
}

TEST(AnswerDiscovery, EachKindOfDatagram) {
    const struct {
        const char* shows;
        std::string datagram;
        std::vector<std::string> answered;
    } cases[] = {
        {"two listed addresses",
         "?\r\n192.168.5.30\r\n127.0.0.1\r\n",
         {"192.168.5.30", "127.0.0.1"}},
        {"nothing listed", "?\r\n", {}},
        {"bare question", "?", {}},
        {"trimmed lines", " ? \r\n 192.168.5.31 \r\n", {"192.168.5.31"}},
        {"last line without its end", "?\r\n192.168.5.32", {"192.168.5.32"}},
        {"up to an empty line", "?\r\n192.168.5.33\r\n\r\n192.168.5.34\r\n", {"192.168.5.33"}},
        {"strangers left out", "?\r\n8.8.8.8\r\n192.168.6.1\r\n192.168.5.35\r\n", {"192.168.5.35"}},
        {"no addresses", "?\r\nconsole\r\n::1\r\n", {}},
        {"not a question", "!\r\n192.168.5.30\r\n", {}},
        {"anything else", "hello", {}},
        {"ask for the console", "&", {"192.168.5.20"}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(Addresses(Answer(each.datagram)), each.answered) << each.shows;
}

TEST(AnswerDiscovery, AtMostSixteenAnswersPerDatagram) {
    std::string datagram = "?\r\n";
    // All forty addresses lie in the served /24, so only the cap can bring the answers down to 16.
    for (int i = 1; i <= 40; ++i) datagram += "192.168.5." + std::to_string(i) + "\r\n";
    EXPECT_EQ(Answer(datagram).size(), 16u);
}

TEST(AnswerDiscovery, StarIsAnsweredByABroadcastOfTheConsolesAddresses) {
    const std::vector<DiscoveryAnswer> answers = Answer("*");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].address, kBroadcast);
    EXPECT_EQ(answers[0].payload, "#\r\n192.168.5.2\r\n");
}

TEST(DiscoveryService, AnswersOnLoopback) {
    // Qt's sockets need an application object for their events; being declared first, it also
    // outlives them.
    orlo::test::TestApplication<QCoreApplication> application;
    QUdpSocket client;
    // Port 0 lets the system choose a free port. The bind comes before the service is built
    // because the service must be told this port as the one to answer to.
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    // Loopback stands in for the broadcast address too, so a star's answer reaches the client's
    // socket.
    DiscoveryService service({.listen_address = QHostAddress::LocalHost,
                              .listen_port = 0,
                              .answer_port = client.localPort(),
                              .broadcast_address = QHostAddress::LocalHost,
                              .subnets = {{QHostAddress("127.0.0.0"), 8}}});
    ASSERT_TRUE(service.Start());
    // The answers to `datagram`: what comes before the answer to a star sent after it (the
    // service answers its datagrams one by one, in the order they came).
    const auto exchange = [&](const QByteArray& datagram) {
        client.writeDatagram(datagram, QHostAddress::LocalHost, service.Port());
        client.writeDatagram("*", QHostAddress::LocalHost, service.Port());
        // If the datagram is itself a star, two "#" answers come, and stopping at the first would
        // leave the second to spoil the next exchange.
        const int stars = datagram == "*" ? 2 : 1;
        std::vector<std::string> received;
        EXPECT_TRUE(test::WaitFor(
            [&] {
                while (client.hasPendingDatagrams())
                    received.push_back(client.receiveDatagram().data().toStdString());
                return std::count_if(received.begin(), received.end(), [](const std::string& a) {
                           return a.starts_with("#");
                       }) == stars;
            },
            60000))
            << "the star's answer came";
        // Drops the end mark's answer, which is the last one. The check for empty covers a wait
        // that timed out with nothing received.
        if (!received.empty()) received.pop_back();
        return received;
    };
    // A repeated address is not merged: two lines give two answers.
    EXPECT_EQ(exchange("?\r\n127.0.0.1\r\n127.0.0.1\r\n"), (std::vector<std::string>{"@", "@"}));
    EXPECT_EQ(exchange("?\r\n"), std::vector<std::string>{});
    EXPECT_EQ(exchange("&"), std::vector<std::string>{"@"});
    const std::vector<std::string> star = exchange("*");
    ASSERT_EQ(star.size(), 1u);
    // Finding the text at position 0 means it is the beginning; the addresses after it are not
    // fixed by this test.
    EXPECT_EQ(star[0].rfind("#\r\n", 0), 0u);
}

}  // namespace
}  // namespace orlo::console
