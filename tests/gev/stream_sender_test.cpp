// The stream sender over a real loopback socket: a block's packets, resends from the history and
// what is said for a block the history no longer holds; and the pixel formats.
// Winsock comes before windows.h.
#include "Socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Convert.h"
#include "Gev.h"
#include "StreamSender.h"

using namespace gev;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct Packet {
    uint16_t status, block;
    uint8_t format;
    // The packet number, the low 24 bits of the word whose top byte is the format.
    uint32_t id;
    std::vector<uint8_t> body;  // after the 8-byte header
};

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(out.open(kLoopback, 0, &error)) << error;
        ASSERT_TRUE(in.open(kLoopback, 0, &error)) << error;
        // Sender and receiver share one thread, so a whole block has to wait in the socket buffer
        // until receive() is called.
        in.setBuffers(4 << 20);
        target.address = kLoopback;
        target.port = in.localPort();
        // Counts the IP, UDP and stream headers too: 576 - 20 - 8 - 8 leaves 540 bytes of image
        // per packet.
        target.packet_size = 576;
    }
    // Every packet that arrives until none comes for 200 ms.
    std::vector<Packet> receive() {
        std::vector<Packet> got;
        // Larger than the largest UDP datagram, so nothing is cut off.
        std::vector<uint8_t> buf(70000);
        while (in.waitReadable(200)) {
            long n;
            // Empties the queue before waiting again. This needs receive() to return less than 8
            // when nothing is left, instead of blocking.
            while ((n = in.receive(buf.data(), buf.size(), nullptr, nullptr)) >= 8) {
                Packet p{get16(&buf[0]), get16(&buf[2]), buf[4], get32(&buf[4]) & 0xFFFFFFu, {}};
                p.body.assign(buf.begin() + 8, buf.begin() + n);
                got.push_back(std::move(p));
            }
        }
        return got;
    }
    std::shared_ptr<Payload> image(StreamSender &s, size_t bytes, uint8_t seed) {
        auto p = s.take(bytes);
        // The pattern repeats every 256 bytes, which does not divide 540: the next packet starts
        // 196 higher, so swapped neighbours show. The seed tells blocks apart.
        for (size_t i = 0; i < bytes; ++i) p->data()[i] = static_cast<uint8_t>(seed + i * 7);
        return p;
    }

    port::UdpSocket out, in;
    StreamTarget target;
};

TEST_F(SenderTest, ABlockIsALeaderPayloadPacketsOfTheNegotiatedSizeAndATrailer) {
    StreamSender s(out, 1 << 20);
    const size_t bytes = 5000;  // 540 bytes per packet: 9 full and one of 140
    auto p = image(s, bytes, 3);
    // Copied before the payload is handed to the sender, so the comparison does not depend on what
    // becomes of the buffer.
    std::vector<uint8_t> expect(p->data(), p->data() + bytes);
    // 50 by 50 pixels of two bytes make the 5000 bytes; 16 and 2 are the offsets. The timestamp
    // has eight different bytes, so a wrong word or byte order would show in the leader.
    BlockInfo info{0x0102030405060708ull, kMono16, 50, 50, 16, 2};
    ASSERT_TRUE(s.send(7, info, p, target));
    std::vector<Packet> got = receive();
    // The leader is packet 0, the image takes 1 to 10 and the trailer is 11.
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[0].format, kFormatLeader);
    EXPECT_EQ(got[0].id, 0u);
    ASSERT_EQ(got[0].body.size(), 36u);
    const uint8_t *l = got[0].body.data();
    EXPECT_EQ(get16(l + 2), kPayloadImage);
    EXPECT_EQ(get32(l + 4), 0x01020304u);
    EXPECT_EQ(get32(l + 8), 0x05060708u);
    EXPECT_EQ(get32(l + 12), kMono16);
    EXPECT_EQ(get32(l + 16), 50u);
    EXPECT_EQ(get32(l + 20), 50u);
    EXPECT_EQ(get32(l + 24), 16u);
    EXPECT_EQ(get32(l + 28), 2u);
    std::vector<uint8_t> joined;
    for (size_t i = 1; i <= 10; ++i) {
        EXPECT_EQ(got[i].format, kFormatPayload);
        EXPECT_EQ(got[i].id, i);
        EXPECT_EQ(got[i].body.size(), i < 10 ? 540u : 140u);
        joined.insert(joined.end(), got[i].body.begin(), got[i].body.end());
    }
    EXPECT_EQ(joined, expect);
    EXPECT_EQ(got[11].format, kFormatTrailer);
    EXPECT_EQ(got[11].id, 11u);
    EXPECT_EQ(get32(got[11].body.data() + 4), 50u);
    for (const Packet &pk : got) {
        EXPECT_EQ(pk.block, 7);
        EXPECT_EQ(pk.status, kSuccess);
    }
}

TEST_F(SenderTest, ResendsComeFromTheHistoryWithinItsBudget) {
    StreamSender s(out, 12000);  // two blocks of 5000 bytes
    std::map<uint16_t, std::vector<uint8_t>> sent;
    for (uint16_t block = 1; block <= 3; ++block) {
        auto p = image(s, 5000, static_cast<uint8_t>(block));
        sent[block].assign(p->data(), p->data() + 5000);
        ASSERT_TRUE(s.send(block, BlockInfo{0, kMono8, 100, 50, 0, 0}, p, target));
        // Takes the block's own packets off the socket, so that what is received later consists of
        // resends.
        receive();
        EXPECT_LE(s.historyBytes(), 12000u);
    }
    s.resend(3, 2, 4);
    std::vector<Packet> again = receive();
    ASSERT_EQ(again.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].status, kPacketResend);
        EXPECT_EQ(again[i].block, 3);
        EXPECT_EQ(again[i].id, 2 + i);
        // Image packets count from 1, so packet n starts at (n - 1) * 540: packet 2 holds bytes
        // 540 to 1079.
        std::vector<uint8_t> part(sent[3].begin() + (1 + i) * 540, sent[3].begin() + (2 + i) * 540);
        EXPECT_EQ(again[i].body, part);
    }
    // The range ends at the trailer, whatever was asked.
    s.resend(2, 10, 0xFFFFFF);
    again = receive();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].format, kFormatTrailer);
    // Block 1 went out of the history.
    s.resend(1, 1, 1);
    again = receive();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, kPacketUnavailable);
    EXPECT_EQ(again[0].block, 1);
    EXPECT_TRUE(again[0].body.empty());
}

TEST_F(SenderTest, TestPacketHasTheSizeOfAPacketLessItsIpAndUdpHeaders) {
    StreamSender s(out, 1 << 20);
    target.packet_size = 1500;
    s.testPacket(target);
    std::vector<uint8_t> buf(2000);
    ASSERT_TRUE(in.waitReadable(2000));
    // 1500 - 20 - 8. The stream header is part of these 1472 bytes.
    EXPECT_EQ(in.receive(buf.data(), buf.size(), nullptr, nullptr), 1472);
}

TEST(Convert, EveryFormatFromEveryCameraWidth) {
    const uint16_t samples[4] = {0x123, 0xABC, 0xFFF, 0x001};
    // 0x123 and 0xABC become 0x23, then 0xC1 with the low digit of the second above the high digit
    // of the first, then 0xAB.
    const uint8_t packed12[6] = {0x23, 0xC1, 0xAB, 0xFF, 0x1F, 0x00};  // two pixels in three bytes, low bits first
    const uint8_t eight[4] = {0x12, 0xAB, 0xFF, 0x00};
    std::vector<uint8_t> mono16(8);
    // Copies the samples in the byte order of the machine; the literal Mono16 bytes in the table
    // below have the low byte first.
    std::memcpy(mono16.data(), samples, 8);
    // Going to 12 bits scales an 8-bit sample, 0x12 to 0x120, but going to Mono16 keeps its value,
    // 0x0012. From 16 bits the low four are dropped, so 0x0ABC gives 0x0AB.
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        uint32_t bits, format;
        std::vector<uint8_t> out;
    } cases[] = {
        {"12 bits as they come", {packed12, packed12 + 6}, 12, kMono12p, {packed12, packed12 + 6}},
        {"12 bits to Mono16", {packed12, packed12 + 6}, 12, kMono16, mono16},
        {"12 bits to their top 8", {packed12, packed12 + 6}, 12, kMono8, {0x12, 0xAB, 0xFF, 0x00}},
        {"8 bits as they come", {eight, eight + 4}, 8, kMono8, {eight, eight + 4}},
        {"8 bits to Mono16", {eight, eight + 4}, 8, kMono16, {0x12, 0, 0xAB, 0, 0xFF, 0, 0, 0}},
        {"8 bits to 12", {eight, eight + 4}, 8, kMono12p, {0x20, 0x01, 0xAB, 0xF0, 0x0F, 0x00}},
        {"16 bits to their top 12", mono16, 16, kMono12p, {0x12, 0xB0, 0x0A, 0xFF, 0x00, 0x00}},
    };
    // Shared by all conversions, so each must cope with what the one before left in it.
    std::vector<uint16_t> scratch;
    for (const Case &c : cases) {
        // 16-bit elements give the output the alignment that Mono16 needs. The length is rounded
        // up with one word to spare, and the 0xEEEE filling makes bytes that were not written
        // stand out.
        std::vector<uint16_t> out((c.out.size() + 1) / 2 + 1, 0xEEEE);
        ASSERT_TRUE(convertImage(c.in.data(), c.in.size(), c.bits, 4, c.format, reinterpret_cast<uint8_t *>(out.data()),
                                 scratch))
            << c.what;
        std::vector<uint8_t> got(reinterpret_cast<uint8_t *>(out.data()),
                                 reinterpret_cast<uint8_t *>(out.data()) + c.out.size());
        EXPECT_EQ(got, c.out) << c.what;
    }
    uint8_t out[16];
    // Four pixels of 12 bits need six bytes.
    EXPECT_FALSE(convertImage(packed12, 5, 12, 4, kMono16, out, scratch)) << "short input";
    EXPECT_FALSE(convertImage(packed12, 6, 10, 4, kMono16, out, scratch)) << "no such width";
}

}  // namespace
