/*
 * Cuts an image into numbered packets, sends them at a chosen pace and keeps recent blocks so that
 * single packets can be sent again. The stream thread calls take(), fills the payload and hands it
 * to send(), which stores the block before sending it; resend() comes from the control thread and
 * looks the block up. One mutex guards the history and another the packet scratch, and payloads
 * are shared pointers, so a block can be evicted while it is still being sent. Resend requests
 * also feed back into the pace of later blocks.
 */
#include "StreamSender.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Gev.h"

namespace gev {

StreamSender::StreamSender(port::UdpSocket &socket, size_t history_bytes) : socket_(socket), budget_(history_bytes) {}

// Evicts the oldest blocks until the new one fits. With a budget of 268435456 bytes and images of
// 20000000, thirteen blocks stay: a fourteenth would make 280000000. An image larger than the
// budget empties the history and is kept alone. The size is not counted in held_ until send(), so
// a payload that is dropped unsent costs nothing.
std::shared_ptr<Payload> StreamSender::take(size_t bytes) {
    std::shared_ptr<Payload> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!history_.empty() && (held_ + bytes > budget_ || history_.size() >= 64)) {
            Sent &old = history_.front();
            held_ -= old.payload->bytes;
            // Reused only when the history holds the last reference; otherwise a resend is still
            // reading these bytes.
            if (!p && old.payload.use_count() == 1) p = std::move(old.payload);
            history_.pop_front();
        }
    }
    if (!p) p = std::make_shared<Payload>();
    // Rounded up to whole words: 5 bytes take 3. A recycled buffer still holds an earlier image
    // until it is overwritten.
    p->words.resize((bytes + 1) / 2);
    p->bytes = bytes;
    return p;
}

bool StreamSender::send(uint16_t block, const BlockInfo &info, std::shared_ptr<Payload> payload,
                        const StreamTarget &target, double spread_s) {
    Sent s{block, info, std::move(payload), target};
    size_t per = dataPerPacket(target.packet_size);
    // Packet 0 is the leader, then come the payload packets, then the trailer. At packet size 1500
    // each carries 1464 bytes, so 10000 bytes need 7 and the trailer is packet 8. The packet size
    // must be above 36, or nothing is left to divide by.
    uint32_t last = static_cast<uint32_t>((s.payload->bytes + per - 1) / per) + 1;
    {
        // Kept before it is sent: a resend request may come while the block is still going out.
        std::lock_guard<std::mutex> lock(mutex_);
        held_ += s.payload->bytes;
        history_.push_back(s);
    }
    auto begin = std::chrono::steady_clock::now();
    double rate = rate_;
    if (spread_s > 0) {
        // The slower of the two rates wins: 10000000 bytes over 0.05 s is 200 MB/s, but a learned
        // rate of 100 MB/s stays in force.
        double spread = static_cast<double>(s.payload->bytes) / spread_s;
        rate = rate > 0 ? std::min(rate, spread) : spread;
    }
    bool ok = sendPackets(s, 0, last, kSuccess, rate) == last + 1;
    // Resend requests during the block mean the receiver could not keep up: the next blocks go
    // slower, and speed up again while none come.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Reading also clears the flag, so many requests during one block slow the pace once. An
    // unpaced block that went out at 200 MB/s sets 160 MB/s; each quiet block then adds a quarter,
    // until the rate passes kMaxRate and pacing ends.
    if (congested_.exchange(false)) {
        double measured = seconds > 0 ? static_cast<double>(s.payload->bytes) / seconds : kMaxRate;
        rate_ = std::max(kMinRate, (rate_ > 0 ? rate_ : measured) * 0.8);
    } else if (rate_ > 0) {
        rate_ *= 1.25;
        if (rate_ > kMaxRate) rate_ = 0;
    }
    return ok;
}

namespace {

// Sleeps through most of the wait and yields for the last 200 microseconds, because a sleep may
// overrun: 1000 to go means sleeping 800.
void waitUntil(std::chrono::steady_clock::time_point t) {
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= t) return;
        if (t - now > std::chrono::microseconds(300)) std::this_thread::sleep_for(t - now - std::chrono::microseconds(200));
        else std::this_thread::yield();
    }
}

}  // namespace

size_t StreamSender::sendPackets(const Sent &s, uint32_t first, uint32_t last, uint16_t status, double rate) {
    size_t per = dataPerPacket(s.target.packet_size);
    size_t bytes = s.payload->bytes;
    uint32_t trailer = static_cast<uint32_t>((bytes + per - 1) / per) + 1;
    // A request may reach past the block, so it is cut at the trailer; one that starts beyond it
    // sends nothing.
    last = std::min(last, trailer);
    if (first > last) return 0;
    size_t n = last - first + 1;
    // Held until the last packet is out, since the datagrams point into the shared scratch; a
    // resend during a block waits for it.
    std::lock_guard<std::mutex> lock(send_mutex_);
    // Sized before the loop, because growing it later would move the headers the datagrams point
    // to.
    headers_.resize(n * kLeaderBytes);
    datagrams_.resize(n);
    for (uint32_t id = first; id <= last; ++id) {
        size_t i = id - first;
        uint8_t *h = headers_.data() + i * kLeaderBytes;
        port::Datagram &d = datagrams_[i];
        d = {h, kStreamHeaderBytes, nullptr, 0};
        if (id == 0) {
            putStreamHeader(h, status, s.block, kFormatLeader, 0);
            put16(h + 8, 0);
            put16(h + 10, kPayloadImage);
            put32(h + 12, static_cast<uint32_t>(s.info.timestamp >> 32));
            put32(h + 16, static_cast<uint32_t>(s.info.timestamp));
            put32(h + 20, s.info.format);
            put32(h + 24, s.info.width);
            put32(h + 28, s.info.height);
            put32(h + 32, s.info.offset_x);
            put32(h + 36, s.info.offset_y);
            put16(h + 40, 0);
            put16(h + 42, 0);
            d.head_bytes = kLeaderBytes;
        } else if (id == trailer) {
            putStreamHeader(h, status, s.block, kFormatTrailer, id);
            put16(h + 8, 0);
            put16(h + 10, kPayloadImage);
            put32(h + 12, s.info.height);
            d.head_bytes = kTrailerBytes;
        } else {
            putStreamHeader(h, status, s.block, kFormatPayload, id);
            size_t offset = (id - 1) * per;
            d.body = s.payload->data() + offset;
            // The last payload packet is short: of 10000 bytes, packet 7 starts at 8784 and
            // carries 1216.
            d.body_bytes = std::min(per, bytes - offset);
        }
    }
    uint32_t delay_us = s.target.delay;
    if (rate <= 0 && delay_us == 0) return socket_.sendBatch(datagrams_.data(), n, s.target.address, s.target.port);
    // Paced: the inter-packet delay the controller asked for (in ticks, microseconds here), or the
    // rate the receiver kept up with.
    auto begin = std::chrono::steady_clock::now();
    // The delay applies between single packets, so they go one at a time, and it overrides the
    // rate.
    size_t chunk = delay_us ? 1 : kPacedChunk, sent = 0;
    double paced_bytes = 0;
    while (sent < n) {
        size_t k = std::min(chunk, n - sent);
        size_t done = socket_.sendBatch(datagrams_.data() + sent, k, s.target.address, s.target.port);
        for (size_t i = sent; i < sent + done; ++i) paced_bytes += double(datagrams_[i].head_bytes + datagrams_[i].body_bytes);
        sent += done;
        if (done < k) break;
        // Due times count from the start of the batch, so one late wake-up does not delay
        // everything after it. With a delay of 10, packet 100 is followed by a wait until 1000
        // microseconds.
        double due = delay_us ? double(sent) * delay_us * 1e-6 : paced_bytes / rate;
        waitUntil(begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(due)));
    }
    return sent;
}

void StreamSender::resend(uint16_t block, uint32_t first, uint32_t last) {
    Sent found{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Runs to the end, so the newest block with this ID wins. The copy holds the payload,
        // which lets the sending happen without the history lock.
        for (const Sent &s : history_)
            if (s.block == block) found = s;
    }
    if (found.payload) {
        congested_ = true;
        sendPackets(found, first, last, kPacketResend);
        return;
    }
    // Gone from the history: one packet says so for the whole range.
    StreamTarget target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (history_.empty()) return;
        target = history_.back().target;
    }
    uint8_t h[kStreamHeaderBytes];
    putStreamHeader(h, kPacketUnavailable, block, kFormatPayload, first);
    socket_.sendTo(h, sizeof h, target.address, target.port);
}

void StreamSender::testPacket(const StreamTarget &target) {
    if (target.address == 0 || target.port == 0 || target.packet_size <= kIpUdpBytesOf) return;
    // The IP and UDP headers make up the other 28 bytes, so that the whole packet has the size
    // under test: 1500 means 1472 zeros here.
    std::vector<uint8_t> packet(target.packet_size - kIpUdpBytesOf, 0);
    socket_.sendTo(packet.data(), packet.size(), target.address, target.port);
}

// send() uses rate_ without the lock, so no block may be going out; Streamer::stop() joins its
// thread first.
void StreamSender::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    history_.clear();
    held_ = 0;
    rate_ = 0;
}

size_t StreamSender::historyBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

}  // namespace gev
