// The control channel against a register space of a few words: malformed and refused commands,
// bootstrap and description reads, privilege, heartbeat, retries and pending acknowledgements.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "Gev.h"

using namespace gev;

namespace {

// Words at 0x10000 (writable), 0x10004 (read-only) and 0x10008 (slow).
class WordSpace : public RegisterSpace {
public:
    // An unknown address is reported before a wrong size, and a wrong size before write
    // protection. 0x10002 is no key of the map, so this check would call it kInvalidAddress; the
    // kBadAlignment that the refusal table expects for it has to come from the channel before it
    // asks here.
    uint16_t check(uint32_t address, size_t bytes, bool write) const override {
        if (!words.count(address)) return kInvalidAddress;
        if (bytes != 4) return kBadAlignment;
        if (write && address == 0x10004) return kWriteProtect;
        return kSuccess;
    }
    // Relies on check() having passed: operator[] would add an unknown address with the value
    // zero, and check() would accept that address from then on.
    uint16_t read(uint32_t address, uint8_t *out, size_t) override {
        put32(out, words[address]);
        return kSuccess;
    }
    uint16_t write(uint32_t address, const uint8_t *data, size_t) override {
        // Counts calls, not changes, so a command carried out twice with the same value still
        // shows.
        ++writes;
        words[address] = get32(data);
        return kSuccess;
    }
    bool slow(uint32_t address) const override { return address == 0x10008; }
    // 0x1000C has no entry in the map and check() would refuse it. A successful access to it
    // therefore shows that the channel answered by itself.
    uint32_t packetSizeAddress() const override { return 0x1000C; }
    const std::string &xml() const override { return text; }
    const char *xmlName() const override { return "test.xml"; }

    std::map<uint32_t, uint32_t> words{{0x10000, 7}, {0x10004, 9}, {0x10008, 0}};
    int writes = 0;
    // 53 characters, so at least three bytes of padding are needed before the description can be
    // read in whole words.
    std::string text = "<RegisterDescription>0123456789</RegisterDescription>";  // not a multiple of 4
};

class RecordingHooks : public ChannelHooks {
public:
    void controlLost() override { ++lost; }
    void fireTestPacket(const StreamTarget &t) override { tests.push_back(t); }
    // Stored as block, first, last, widened to 32 bits so that one vector can be compared in a
    // single expectation.
    void resend(uint16_t block, uint32_t first, uint32_t last) override { resends.push_back({block, first, last}); }
    uint16_t streamSourcePort() const override { return 4242; }
    uint64_t timestamp() const override { return 0x123456789ull; }
    int lost = 0;
    std::vector<StreamTarget> tests;
    std::vector<std::vector<uint32_t>> resends;
};

// A copy of one answer and where it went. The accessors skip the 8-byte header but do not check
// the length: word(i) needs at least 12 + 4 * i bytes.
struct Reply {
    Peer to;
    std::vector<uint8_t> bytes;
    uint16_t status() const { return get16(bytes.data()); }
    uint16_t command() const { return get16(bytes.data() + 2); }
    uint16_t length() const { return get16(bytes.data() + 4); }
    uint16_t id() const { return get16(bytes.data() + 6); }
    uint32_t word(size_t i) const { return get32(bytes.data() + 8 + 4 * i); }
};

// kA and kB are two applications on one host and differ in the port alone; kOtherHost has the port
// of kA but another address. Together they tell a comparison of the whole peer from one of the
// host.
const Peer kA{0x7F000001, 50000};
const Peer kB{0x7F000001, 50001};
const Peer kOtherHost{0x7F000002, 50000};

// Builds a well-formed command: the length field counts the bytes after the 8-byte header, so
// {0x10000, 5} gives length 8 in a packet of 16 bytes. The default flag asks for an
// acknowledgement.
std::vector<uint8_t> command(uint16_t cmd, uint16_t id, const std::vector<uint32_t> &words, uint8_t flags = 1) {
    std::vector<uint8_t> p(8 + 4 * words.size());
    p[0] = kCommandKey;
    p[1] = flags;
    put16(&p[2], cmd);
    put16(&p[4], static_cast<uint32_t>(4 * words.size()));
    put16(&p[6], id);
    for (size_t i = 0; i < words.size(); ++i) put32(&p[8 + 4 * i], words[i]);
    return p;
}

class ChannelTest : public ::testing::Test {
protected:
    ChannelTest()
        : channel(space, hooks, identity(),
                  [this](const uint8_t *d, size_t n, const Peer &to) { replies.push_back({to, {d, d + n}}); }) {}

    static Identity identity() {
        Identity id;
        id.manufacturer = "zyApi";
        id.model = "WK200";
        id.serial = "00001A28";
        id.user_name = "CAM0";
        // Too wide for one register: it reads back as 0x025A in the high word and 0x00001A28 in
        // the low one.
        id.mac = 0x025A00001A28ull;
        id.ip = 0x7F000001;
        return id;
    }
    // Starts from an empty list and returns the last answer, so a pending acknowledgement sent
    // first is passed over. Having no answer is a failure here; a command that expects silence has
    // to call channel.handle() directly.
    Reply send(const std::vector<uint8_t> &p, const Peer &from = kA) {
        replies.clear();
        channel.handle(p.data(), p.size(), from, now);
        EXPECT_FALSE(replies.empty());
        return replies.empty() ? Reply{} : replies.back();
    }
    // Each helper call takes a new ID, because a repeated ID from the same peer counts as a retry
    // and would not be carried out. IDs start at 101, clear of the small ones written out in the
    // tests.
    Reply readReg(uint32_t address, const Peer &from = kA) { return send(command(kReadRegCmd, ++id, {address}), from); }
    Reply writeReg(uint32_t address, uint32_t value, const Peer &from = kA) {
        return send(command(kWriteRegCmd, ++id, {address, value}), from);
    }
    // The answer repeats the address in its first word, so the data starts at byte 12.
    Reply readMem(uint32_t address, uint32_t count, const Peer &from = kA) {
        return send(command(kReadMemCmd, ++id, {address, count}), from);
    }
    // ASSERT_EQ leaves this helper but not the test that called it; after a failure here the test
    // body still runs on.
    void takeControl(const Peer &p = kA, uint32_t access = kPrivilegeControl) {
        ASSERT_EQ(writeReg(reg::kPrivilege, access, p).status(), kSuccess);
    }

    WordSpace space;
    RecordingHooks hooks;
    std::vector<Reply> replies;
    // Declared after space, hooks and replies, which it refers to or reaches through the callback:
    // they are built before it and destroyed after it.
    ControlChannel channel;
    // The clock is a plain number of milliseconds that the tests move by hand, so timeouts need no
    // waiting.
    uint64_t now = 1000;
    uint16_t id = 100;
};

TEST_F(ChannelTest, MalformedAndRefusedCommandsGetTheirErrorAndChangeNothing) {
    // Without control, every write by kA would be denied for that reason and the more specific
    // errors would stay untested.
    takeControl();
    // 69 whole pairs with a writable address and a matching length field, 560 bytes in all, so the
    // size is the one thing wrong with it.
    std::vector<uint8_t> longer = command(kWriteRegCmd, 1, std::vector<uint32_t>(138, 0x10000));
    std::vector<uint8_t> bad_length = command(kWriteRegCmd, 2, {0x10000, 5});
    // Claims 12 bytes where 8 follow the header.
    put16(&bad_length[4], 12);
    std::vector<uint8_t> bad_key = command(kWriteRegCmd, 3, {0x10000, 5});
    bad_key[0] = 0x43;
    // Each packet has a single fault where possible, so that the status names the intended check.
    // 516 is a multiple of four, for example: its error comes from the length of the read and not
    // from its alignment.
    struct Case {
        const char *what;
        std::vector<uint8_t> packet;
        uint16_t status;
        Peer from;
    } cases[] = {
        {"empty", {}, kInvalidHeader, kA},
        {"short header", {0x42, 1, 0, 0x82}, kInvalidHeader, kA},
        {"not a command", bad_key, kInvalidHeader, kA},
        {"length field differs", bad_length, kInvalidHeader, kA},
        {"longer than a control packet", longer, kInvalidHeader, kA},
        {"unknown command", command(0x0777, 4, {0x10000, 5}), kNotImplemented, kA},
        {"force IP", command(kForceIpCmd, 5, {0, 0}), kNotImplemented, kA},
        {"no register", command(kWriteRegCmd, 6, {}), kInvalidParameter, kA},
        {"half a pair", command(kWriteRegCmd, 7, {0x10000}), kInvalidParameter, kA},
        {"outside the map", command(kWriteRegCmd, 8, {0x20000, 5}), kInvalidAddress, kA},
        {"between bootstrap and features", command(kWriteRegCmd, 9, {0x8000, 5}), kInvalidAddress, kA},
        {"unaligned", command(kWriteRegCmd, 10, {0x10002, 5}), kBadAlignment, kA},
        {"read-only feature", command(kWriteRegCmd, 11, {0x10004, 5}), kWriteProtect, kA},
        {"read-only bootstrap", command(kWriteRegCmd, 12, {reg::kVersion, 5}), kWriteProtect, kA},
        {"the description", command(kWriteMemCmd, 13, {ControlChannel::kXmlAddress, 5}), kWriteProtect, kA},
        {"a later pair refused", command(kWriteRegCmd, 14, {0x10000, 5, 0x20000, 6}), kInvalidAddress, kA},
        {"not the controller", command(kWriteRegCmd, 15, {0x10000, 5}), kAccessDenied, kB},
        {"memory outside the map", command(kWriteMemCmd, 16, {0x30000, 5}), kInvalidAddress, kA},
        {"memory read of nothing", command(kReadMemCmd, 17, {0x10000, 0}), kInvalidParameter, kA},
        {"memory read too long", command(kReadMemCmd, 18, {0x0, 516}), kInvalidParameter, kA},
        {"memory read unaligned", command(kReadMemCmd, 19, {0x2, 4}), kBadAlignment, kA},
        {"memory read with extra words", command(kReadMemCmd, 20, {0x0, 4, 0}), kInvalidParameter, kA},
        {"register read outside", command(kReadRegCmd, 21, {0x20000}), kInvalidAddress, kA},
        {"resend of another shape", command(kPacketResendCmd, 22, {0, 1}), kInvalidParameter, kA},
    };
    for (const Case &c : cases) {
        Reply r = send(c.packet, c.from);
        EXPECT_EQ(r.status(), c.status) << c.what;
        EXPECT_TRUE(r.status() & 0x8000) << c.what;
        EXPECT_EQ(r.to, c.from) << c.what;
        // Command and ID can be echoed only from a complete header with the right key. The
        // acknowledgement is the command with its lowest bit set; 0x0777 is odd already and comes
        // back unchanged.
        if (c.packet.size() >= 8 && c.packet[0] == kCommandKey) {
            EXPECT_EQ(r.command(), static_cast<uint16_t>(get16(&c.packet[2]) | 1)) << c.what;
            EXPECT_EQ(r.id(), get16(&c.packet[6])) << c.what;
        }
    }
    // Taking control does not count, as the privilege register belongs to the channel. The case
    // with a later bad pair starts with a good one, so all pairs must be checked before the first
    // is written, or 0x10000 would hold 5.
    EXPECT_EQ(space.writes, 0);
    EXPECT_EQ(space.words[0x10000], 7u);
    EXPECT_TRUE(hooks.resends.empty());
}

TEST_F(ChannelTest, DiscoveryAndBootstrapDescribeTheDevice) {
    Reply d = send(command(kDiscoveryCmd, 1, {}, 0x11), kOtherHost);
    ASSERT_EQ(d.status(), kSuccess);
    EXPECT_EQ(d.command(), kDiscoveryAck);
    ASSERT_EQ(d.length(), reg::kDiscoveryBytes);
    // The body is the start of the bootstrap memory from address 0, which is why register
    // addresses serve as offsets into it.
    const uint8_t *p = d.bytes.data() + 8;
    EXPECT_EQ(get32(p + reg::kVersion), 0x00020000u);
    EXPECT_EQ(get32(p + reg::kDeviceMode) >> 31, 1u);
    EXPECT_EQ(get32(p + reg::kMacHigh), 0x025Au);
    EXPECT_EQ(get32(p + reg::kMacLow), 0x00001A28u);
    EXPECT_EQ(get32(p + reg::kCurrentIp), 0x7F000001u);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + reg::kManufacturerName), "zyApi");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + reg::kModelName), "WK200");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + reg::kSerialNumber), "00001A28");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + reg::kUserName), "CAM0");

    EXPECT_EQ(readReg(reg::kStreamChannels).word(0), 1u);
    EXPECT_EQ(readReg(reg::kTickFrequencyLow).word(0), ControlChannel::kTickFrequency);
    EXPECT_EQ(readReg(reg::kHeartbeatTimeout).word(0), ControlChannel::kDefaultHeartbeatMs);
    EXPECT_EQ(readReg(reg::kPrivilege).word(0), 0u);
    EXPECT_EQ(readReg(reg::kStreamSourcePort).word(0), 4242u);
    uint32_t caps = readReg(reg::kGvcpCapability).word(0);
    EXPECT_TRUE(caps & (1u << 2)) << "packet resend";
    EXPECT_TRUE(caps & (1u << 5)) << "pending acknowledgement";

    // Several registers in one read.
    Reply many = send(command(kReadRegCmd, 9, {0x10000, 0x10004, reg::kStreamChannels}));
    ASSERT_EQ(many.status(), kSuccess);
    // Three values of four bytes, in the order of the request and without their addresses.
    ASSERT_EQ(many.length(), 12);
    EXPECT_EQ(many.word(0), 7u);
    EXPECT_EQ(many.word(1), 9u);
    EXPECT_EQ(many.word(2), 1u);
}

TEST_F(ChannelTest, TheFirstUrlLeadsToTheDescriptionInDeviceMemory) {
    Reply u = readMem(reg::kFirstUrl, reg::kUrlBytes);
    ASSERT_EQ(u.status(), kSuccess);
    // Built from a plain pointer, so the string ends at the first zero byte, which the URL field
    // must contain.
    std::string url(reinterpret_cast<const char *>(u.bytes.data() + 12));
    unsigned address = 0, size = 0;
    char name[64] = {};
    // Address and size are hexadecimal without a prefix. The width 63 leaves room in name for the
    // closing zero.
    ASSERT_EQ(std::sscanf(url.c_str(), "Local:%63[^;];%x;%x", name, &address, &size), 3) << url;
    EXPECT_STREQ(name, "test.xml");
    EXPECT_EQ(address, ControlChannel::kXmlAddress);
    EXPECT_EQ(size % 4, 0u);
    std::string text;
    // Reads in small pieces, as a client must when the description exceeds one answer. With 53
    // characters padded to 56 bytes this takes seven reads of 8.
    for (unsigned at = 0; at < size; at += 8) {
        Reply r = readMem(address + at, std::min(8u, size - at));
        ASSERT_EQ(r.status(), kSuccess);
        EXPECT_EQ(get32(r.bytes.data() + 8), address + at);
        text.append(reinterpret_cast<const char *>(r.bytes.data() + 12), r.bytes.size() - 12);
    }
    EXPECT_EQ(text.substr(0, space.text.size()), space.text);
    EXPECT_EQ(text.find_first_not_of('\n', space.text.size()), std::string::npos) << "padded with blank lines only";
    // The first word after the size given in the URL is refused, so that size is the exact end of
    // the description.
    EXPECT_EQ(readMem(address + size, 4).status(), kInvalidAddress);
}

TEST_F(ChannelTest, OneControllerAtATimeAndOthersMayReadUnlessExclusive) {
    takeControl(kA);
    EXPECT_EQ(readReg(reg::kPrivilege, kB).word(0), kPrivilegeControl);
    EXPECT_EQ(writeReg(reg::kPrivilege, kPrivilegeControl, kB).status(), kAccessDenied);
    EXPECT_EQ(writeReg(0x10000, 1, kB).status(), kAccessDenied);
    EXPECT_EQ(readReg(0x10000, kB).status(), kSuccess) << "control access lets others read";
    EXPECT_EQ(writeReg(0x10000, 1, kA).status(), kSuccess);

    // The controller may change its own access level without releasing control first.
    takeControl(kA, kPrivilegeExclusive);
    EXPECT_EQ(readReg(0x10000, kB).status(), kAccessDenied);
    EXPECT_EQ(readMem(reg::kFirstUrl, 16, kB).status(), kAccessDenied);
    EXPECT_EQ(send(command(kDiscoveryCmd, 1, {}), kB).status(), kSuccess) << "discovery is always answered";

    // Released: the stream stops and the next one may take control.
    EXPECT_EQ(writeReg(reg::kPrivilege, 0, kA).status(), kSuccess);
    // Giving up control runs the same hook as losing it, and the refused attempts before did not
    // run it.
    EXPECT_EQ(hooks.lost, 1);
    EXPECT_FALSE(channel.controlled());
    EXPECT_EQ(writeReg(0x10000, 2, kA).status(), kAccessDenied) << "no writes without control";
    takeControl(kB);
    EXPECT_EQ(channel.controller(), kB);
    // Still the value kA wrote while in control; the 2 written after the release was refused.
    EXPECT_EQ(space.words[0x10000], 1u);
}

TEST_F(ChannelTest, ASilentControllerLosesControlAfterTheHeartbeatTimeout) {
    takeControl(kA);
    ASSERT_EQ(writeReg(reg::kHeartbeatTimeout, 1000).status(), kSuccess);
    // A port other than zero, so that the zero found after the timeout shows a reset.
    ASSERT_EQ(writeReg(reg::kStreamPort, 5555).status(), kSuccess);
    now += 900;
    channel.tick(now);
    EXPECT_TRUE(channel.controlled());
    readReg(reg::kPrivilege);  // the heartbeat
    // The read at 1900 restarts the full timeout, so control now lasts until 2900. The ticks below
    // fall on 2899 and 2901, one on each side of it.
    EXPECT_EQ(channel.untilExpiry(now), 1000);
    now += 999;
    channel.tick(now);
    EXPECT_TRUE(channel.controlled());
    EXPECT_EQ(hooks.lost, 0);
    // Another application's traffic keeps nothing alive.
    readReg(reg::kPrivilege, kB);
    now += 2;
    channel.tick(now);
    EXPECT_FALSE(channel.controlled());
    EXPECT_EQ(hooks.lost, 1);
    EXPECT_EQ(channel.target().port, 0) << "the stream channel is closed with control";
    // -1 means that nobody is in control and nothing can expire, as distinct from 0.
    EXPECT_EQ(channel.untilExpiry(now), -1);
    EXPECT_EQ(writeReg(reg::kPrivilege, kPrivilegeControl, kB).status(), kSuccess);
    // A heartbeat timeout below the smallest is raised to it.
    EXPECT_EQ(writeReg(reg::kHeartbeatTimeout, 10, kB).status(), kSuccess);
    EXPECT_EQ(readReg(reg::kHeartbeatTimeout).word(0), ControlChannel::kMinHeartbeatMs);
}

TEST_F(ChannelTest, ARetriedCommandIsAnsweredAgainNotDoneTwice) {
    takeControl();
    std::vector<uint8_t> p = command(kWriteRegCmd, 555, {0x10000, 41});
    Reply first = send(p);
    space.words[0x10000] = 0;  // changed behind its back: a second write would put 41 back
    // The same bytes, ID and sender: the stored answer has to come back whole, ID included.
    Reply again = send(p);
    EXPECT_EQ(first.bytes, again.bytes);
    EXPECT_EQ(space.writes, 1);
    EXPECT_EQ(space.words[0x10000], 0u);
    // The same ID from another application is its own command.
    takeControl(kA, 0);
    // Works only because kA wrote 0 just before; while kA holds control this would be denied.
    takeControl(kB);
    send(p, kB);
    EXPECT_EQ(space.writes, 2);
}

TEST_F(ChannelTest, SlowWritesAreAnnouncedWithAPendingAcknowledgement) {
    takeControl();
    replies.clear();
    std::vector<uint8_t> p = command(kWriteRegCmd, 77, {0x10008, 1});
    // Called directly because send() would return the last answer and hide the pending one.
    channel.handle(p.data(), p.size(), kA, now);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].command(), kPendingAck);
    EXPECT_EQ(replies[0].id(), 77);
    // The announced time follows two other bytes in the body, hence 8 + 2.
    EXPECT_EQ(get16(replies[0].bytes.data() + 10), ControlChannel::kPendingMs);
    EXPECT_EQ(replies[1].command(), kWriteRegAck);
    EXPECT_EQ(replies[1].status(), kSuccess);
    replies.clear();
    writeReg(0x10000, 3);
    EXPECT_EQ(replies.size(), 1u) << "a quick write has no pending acknowledgement";
}

TEST_F(ChannelTest, StreamChannelRegistersResendAndTestPackets) {
    takeControl();
    EXPECT_EQ(writeReg(reg::kStreamDestination, 0x7F000001).status(), kSuccess);
    EXPECT_EQ(writeReg(reg::kStreamPort, 6000).status(), kSuccess);
    // Sizes are rounded down to a multiple of four, 9001 to 9000 and 1401 to 1400, and then a
    // small one such as 100 is raised to the minimum.
    EXPECT_EQ(writeReg(reg::kStreamPacketSize, 9001).status(), kSuccess);
    EXPECT_EQ(channel.target().packet_size, 9000u) << "whole words";
    EXPECT_EQ(writeReg(reg::kStreamPacketSize, 100).status(), kSuccess);
    EXPECT_EQ(channel.target().packet_size, ControlChannel::kMinPacketSize);
    // The flag shares the register with the size. The new size must be stored before the packet is
    // fired, since the hook receives a target that already has 8192.
    EXPECT_EQ(writeReg(reg::kStreamPacketSize, kFireTestPacket | 8192).status(), kSuccess);
    ASSERT_EQ(hooks.tests.size(), 1u);
    EXPECT_EQ(hooks.tests[0].packet_size, 8192u);
    EXPECT_EQ(hooks.tests[0].port, 6000);
    EXPECT_EQ(readReg(reg::kStreamPacketSize).word(0) & 0xFFFFu, 8192u);
    // The feature register of the packet size is the same value, both ways.
    EXPECT_EQ(readReg(0x1000C).word(0), 8192u);
    EXPECT_EQ(writeReg(0x1000C, 1401).status(), kSuccess);
    EXPECT_EQ(channel.target().packet_size, 1400u);
    EXPECT_EQ(readReg(reg::kStreamPacketSize).word(0) & 0xFFFFu, 1400u);
    EXPECT_EQ(space.writes, 0) << "the channel answers it, not the space";
    // Eight bytes would run past this single register into the next address.
    EXPECT_EQ(readMem(0x1000C, 8).status(), kBadAlignment);
    std::vector<uint8_t> mem = command(kWriteMemCmd, ++id, {0x1000C, 2000});
    EXPECT_EQ(send(mem).status(), kSuccess) << "written as memory, as Aravis does";
    EXPECT_EQ(channel.target().packet_size, 2000u);

    // From the controller's host, whatever its port (receivers ask from their stream socket).
    replies.clear();
    std::vector<uint8_t> resend = command(kPacketResendCmd, 3, {12, 5, 9}, 0);
    // The resend is accepted although the port is not that of the controller: here the address
    // alone counts, unlike for writes.
    channel.handle(resend.data(), resend.size(), Peer{kA.address, 40000}, now);
    EXPECT_TRUE(replies.empty()) << "a resend is answered on the stream channel";
    ASSERT_EQ(hooks.resends.size(), 1u);
    EXPECT_EQ(hooks.resends[0], (std::vector<uint32_t>{12, 5, 9}));
    // This one has the acknowledge flag, so the refusal is sent back and can be checked.
    EXPECT_EQ(send(command(kPacketResendCmd, 4, {12, 5, 9}), kOtherHost).status(), kAccessDenied);
    EXPECT_EQ(hooks.resends.size(), 1u);
}

TEST_F(ChannelTest, UserNameIsWrittenInWholeWords) {
    takeControl();
    // The address, then 16 bytes of name. Characters go from the high byte down, 0x43414D31 being
    // C, A, M, 1, and the zero words end the string and clear the rest of the field.
    std::vector<uint32_t> words = {reg::kUserName, 0x43414D31u, 0, 0, 0};
    EXPECT_EQ(send(command(kWriteMemCmd, 1, words)).status(), kSuccess);
    Reply r = readMem(reg::kUserName, 16);
    EXPECT_STREQ(reinterpret_cast<const char *>(r.bytes.data() + 12), "CAM1");
}

}  // namespace
