// Who may answer: the search's answer only from a host on the link it arrived
// on, nothing from a broadcast or multicast source, and the interface list
// read again only as often as the rule allows.
#include "link/receiver.h"
#include "link/source_check.h"

#include "tests/link/link_test_support.h"

#include <ostream>
#include <vector>

namespace {

constexpr std::uint32_t mask(int prefix) { return prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix); }

NetInterface iface(std::uint32_t index, std::uint32_t address, int prefix, bool up = true) {
    return {index, address, mask(prefix), 0, up, false, false};
}

// A host with an Ethernet link and a second address on it, a /31 pair link, a
// point-to-point link, a /32 without a peer, a link that is down, loopback,
// a /16, and an entry whose index the platform did not give.
const std::vector<NetInterface>& hostList() {
    static const std::vector<NetInterface> list = [] {
        std::vector<NetInterface> l{
            iface(2, ip(192, 168, 0, 1), 24),
            iface(2, ip(192, 168, 0, 7), 24),
            iface(3, ip(10, 1, 1, 0), 31),
            {4, ip(10, 9, 0, 1), mask(32), ip(10, 9, 0, 2), true, false, true},
            iface(5, ip(10, 8, 0, 1), 32),
            iface(6, ip(172, 16, 0, 1), 24, false),
            {7, ip(127, 0, 0, 1), mask(8), 0, true, true, false},
            iface(8, ip(10, 50, 0, 1), 16),
            iface(0, ip(10, 60, 0, 1), 16),
        };
        return l;
    }();
    return list;
}

TEST(SourceCheck, SearchReplyOnlyFromAHostOnTheArrivingLink) {
    const struct {
        const char* what;
        Arrival from;
        bool taken;
    } cases[] = {
        {"the phone on the Ethernet link", {ip(192, 168, 0, 20), 2}, true},
        {"an on-link address arriving on another link", {ip(192, 168, 0, 20), 3}, false},
        {"a host behind a router", {ip(192, 168, 1, 20), 2}, false},
        {"one of our own addresses", {ip(192, 168, 0, 7), 2}, false},
        {"our address on another link", {ip(10, 50, 0, 1), 2}, false},
        {"the subnet's broadcast", {ip(192, 168, 0, 255), 2}, false},
        {"the subnet's network address", {ip(192, 168, 0, 0), 2}, false},
        {"255.255.255.255", {0xFFFFFFFFu, 2}, false},
        {"a multicast group", {ip(224, 0, 0, 1), 2}, false},
        {"0.0.0.0", {0, 2}, false},
        {"loopback", {ip(127, 0, 0, 1), 7}, false},
        {"another loopback address", {ip(127, 0, 0, 2), 7}, false},
        {"the other end of a /31", {ip(10, 1, 1, 1), 3}, true},
        {"outside the /31", {ip(10, 1, 1, 2), 3}, false},
        {"the point-to-point peer", {ip(10, 9, 0, 2), 4}, true},
        {"beside the point-to-point peer", {ip(10, 9, 0, 3), 4}, false},
        {"a /32 without a peer", {ip(10, 8, 0, 2), 5}, false},
        {"a link that is down", {ip(172, 16, 0, 5), 6}, false},
        {"an unknown interface", {ip(192, 168, 0, 20), 99}, false},
        {"inside the /16", {ip(10, 50, 3, 4), 8}, true},
        {"off the /16", {ip(10, 51, 0, 4), 8}, false},
        {"the /16's broadcast", {ip(10, 50, 255, 255), 8}, false},
        {"an arrival the platform did not name", {ip(192, 168, 0, 20), 0}, false},
        {"an entry without index", {ip(10, 60, 0, 4), 0}, false},
    };
    const auto& list = hostList();
    for (const auto& c : cases)
        EXPECT_EQ(isHostOnArrivalLink(c.from, list.data(), list.size()), c.taken) << c.what;
}

TEST(SourceCheck, BroadcastAndMulticastSources) {
    const struct {
        std::uint32_t source;
        bool broadcast;
    } cases[] = {
        {0xFFFFFFFFu, true},          {ip(192, 168, 0, 255), true}, {ip(10, 50, 255, 255), true},
        {ip(224, 0, 0, 1), true},     {ip(239, 255, 255, 250), true},
        {ip(172, 16, 0, 255), true},  // a link that is down still names its broadcast
        {ip(192, 168, 0, 20), false}, {ip(10, 1, 1, 1), false},     // a /31 has no broadcast
        {ip(10, 9, 0, 2), false},     {ip(10, 8, 0, 1), false},     {ip(192, 168, 1, 255), false},
    };
    const auto& list = hostList();
    for (const auto& c : cases)
        EXPECT_EQ(isBroadcastOrMulticast(c.source, list.data(), list.size()), c.broadcast) << std::hex << c.source;
}

using SourceCheckTest = LinkTest;

TEST_F(SourceCheckTest, NoReplyFromABroadcastSourceEvenWhenItIsTheConfiguredAddress) {
    LinkState& l = clientState().link;
    for (std::uint32_t source : {ip(192, 168, 0, 255), 0xFFFFFFFFu, ip(224, 0, 0, 9)}) {
        resetClientStateForTest();
        l.discoveryState = PhaseState::Done;
        havePhoneAt(source);
        const std::string before = replyFields();
        for (const Bytes& r : {reply(Family::Control, ServiceStarted, {0x13, 0xEE}),
                               reply(Family::Sharing, ConnectAccepted, connectAcceptedPayload(3, 240, 64, "Desk")),
                               reply(Family::Sharing, LoginChallenge, textBytes("challenge")),
                               reply(Family::Sharing, LoginAccepted)})
            applyReply(r.data(), r.size(), onLink(source));
        EXPECT_EQ(replyFields(), before) << std::hex << source;
    }
}

// A sprayer off the link costs at most one read of the interface list per
// tick; an interface that came up since the last read is found at the next.
TEST_F(SourceCheckTest, InterfaceListReadAgainAtMostOncePerTick) {
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    const Bytes searchReply = reply(Family::Control, SearchReply);
    readInterfaceList();
    const int reads = scriptedNetInterfaceReads();
    for (int i = 0; i < 50; ++i) applyReply(searchReply.data(), searchReply.size(), {ip(10, 7, 0, 2), 2});
    EXPECT_EQ(scriptedNetInterfaceReads(), reads);  // read this tick already
    scriptedNetSetInterfaces({iface(1, ScriptedLocalAddress, 24), iface(2, ip(10, 7, 0, 1), 24)});
    virtualAdvance(1);
    for (int i = 0; i < 50; ++i) applyReply(searchReply.data(), searchReply.size(), {ip(10, 7, 9, 9), 2});
    EXPECT_EQ(scriptedNetInterfaceReads(), reads + 1);
    EXPECT_EQ(l.discoveryState, PhaseState::Waiting);
    applyReply(searchReply.data(), searchReply.size(), {ip(10, 7, 0, 2), 2});
    EXPECT_EQ(scriptedNetInterfaceReads(), reads + 1);  // in the list as read this tick
    EXPECT_EQ(l.phoneAddress, ip(10, 7, 0, 2));
    EXPECT_EQ(l.discoveryState, PhaseState::Done);
}

// A host with more addresses than the first read has room for (a server
// with many aliases, a VPN): the list grows and every one of them counts.
TEST_F(SourceCheckTest, ALongInterfaceListIsReadWhole) {
    LinkState& l = clientState().link;
    l.discoveryState = PhaseState::Waiting;
    std::vector<NetInterface> many;
    for (std::uint32_t i = 1; i <= 300; ++i) many.push_back(iface(i, ip(10, i / 256, i % 256, 1), 24));
    scriptedNetSetInterfaces(many);
    const Bytes searchReply = reply(Family::Control, SearchReply);
    applyReply(searchReply.data(), searchReply.size(), {ip(10, 1, 44, 9), 300});
    EXPECT_EQ(l.phoneAddress, ip(10, 1, 44, 9));
    EXPECT_EQ(l.discoveryState, PhaseState::Done);
}

// The interface of the route to a configured phone: the one holding the
// route's source address; our own address goes through loopback; without a
// route, or from an address no interface holds, none.
TEST(SourceCheck, RouteInterface) {
    const struct {
        const char* what;
        std::uint32_t phone, routeSource, index;
    } cases[] = {
        {"on the Ethernet link", ip(192, 168, 0, 20), ip(192, 168, 0, 1), 2},
        {"behind a router, from the /31", ip(172, 20, 0, 9), ip(10, 1, 1, 0), 3},
        {"our own address", ip(192, 168, 0, 7), ip(192, 168, 0, 7), 7},
        {"loopback", ip(127, 0, 0, 1), ip(127, 0, 0, 1), 7},
        {"no route", ip(172, 20, 0, 9), 0, 0},
        {"a source no interface holds", ip(172, 20, 0, 9), ip(10, 99, 0, 1), 0},
    };
    const auto& list = hostList();
    for (const auto& c : cases) EXPECT_EQ(routeInterface(c.phone, c.routeSource, list.data(), list.size()), c.index) << c.what;
}

}  // namespace
