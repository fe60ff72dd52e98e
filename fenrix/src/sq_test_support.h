// Test support for Squish bases: a fresh temporary directory per test,
// message helpers through the public operation table, raw file readers and a
// checker that walks a base and verifies its chains and index.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sq_int.h"

namespace sqtest {

namespace fs = std::filesystem;
using fenrix::sq::BaseHeader;
using fenrix::sq::FrameHeader;
using fenrix::sq::IndexRecord;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T v{};
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof v);
}

inline MessageHeader MakeHeader(const char* from, const char* to, const char* subject,
                                uint32_t attributes = 0) {
    MessageHeader h;
    std::memset(&h, 0, sizeof h);
    h.attributes = attributes;
    std::strncpy(h.from, from, sizeof h.from - 1);
    std::strncpy(h.to, to, sizeof h.to - 1);
    std::strncpy(h.subject, subject, sizeof h.subject - 1);
    h.origin = NetAddress{2, 240, 5, 7};
    h.destination = NetAddress{2, 240, 1, 0};
    h.written = DosStamp{static_cast<uint16_t>((46 << 9) | (12 << 5) | 17), 0x6000};
    h.utc_offset = -60;
    std::strcpy(h.text_date, "17 Dec 26  12:00:00");
    return h;
}

struct ReadBack {
    MessageHeader header;
    std::string text;
    std::string ctrl;
    uint32_t uid = 0;
};

// A Squish base in a fresh temporary directory, opened through the library.
class SquishTest : public ::testing::Test {
protected:
    void SetUp() override {
        FenrixInit init{};
        init.default_zone = 2;
        MsgOpenApi(&init);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("fenrix_" + std::string(info->test_suite_name()) + "_" +
                                            info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        base_ = (dir_ / "echo").string();
    }
    void TearDown() override {
        MsgCloseApi();
        fs::remove_all(dir_);
    }

    std::string sqd() const { return base_ + ".sqd"; }
    std::string sqi() const { return base_ + ".sqi"; }

    AreaHandle* Open(uint16_t mode = AREA_OPEN_OR_CREATE) {
        return MsgOpenArea(base_.c_str(), mode, TYPE_SQUISH);
    }
    static const AreaOps& Ops(AreaHandle* a) { return *a->operations; }

    // Writes a new message in one call; returns its number (0 on failure).
    static uint32_t Add(AreaHandle* a, const std::string& text, const std::string& ctrl = "",
                        const char* to = "Joe", uint32_t attributes = 0) {
        MessageHandle* m = Ops(a).MsgOpen(a, OPEN_CREATE, 0);
        if (!m) return 0;
        MessageHeader h = MakeHeader("Sender", to, "Subject", attributes);
        int32_t clen = ctrl.empty() ? 0 : static_cast<int32_t>(ctrl.size() + 1);
        int32_t r = Ops(a).MsgWrite(m, 0, &h, text.data(), static_cast<uint32_t>(text.size()),
                                    static_cast<uint32_t>(text.size()), clen,
                                    ctrl.empty() ? nullptr : ctrl.c_str());
        uint32_t n = fenrix::sq::Msg(m)->number;
        Ops(a).MsgClose(m);
        return r == 0 ? n : 0;
    }

    static bool Read(AreaHandle* a, uint32_t n, ReadBack* out) {
        MessageHandle* m = Ops(a).MsgOpen(a, OPEN_READ, n);
        if (!m) return false;
        uint32_t tlen = Ops(a).MsgTextLen(m);
        uint32_t clen = Ops(a).MsgCtrlLen(m);
        std::string text(tlen, '\0');
        std::vector<char> ctrl(clen + 1, '\0');
        int32_t got = Ops(a).MsgRead(m, &out->header, 0, tlen, text.data(), clen + 1, ctrl.data());
        out->uid = fenrix::sq::Msg(m)->uid;
        const int16_t err = _fenrixerr;
        Ops(a).MsgClose(m);
        if (got < 0) {
            _fenrixerr = err;  // the reason of the failed read, not of the close
            return false;
        }
        text.resize(static_cast<size_t>(got));
        out->text = text;
        out->ctrl = clen ? std::string(ctrl.data()) : std::string();
        return true;
    }

    fs::path dir_;
    std::string base_;
};

struct BaseCheck {
    bool ok = true;
    std::string problem;
    uint32_t count = 0;
    std::vector<uint32_t> uids;  // in number order
    std::vector<uint32_t> frames;
};

// Walks a closed (or quiescent) base from its files: header sane, message
// chain in index order with matching back links, index ids increasing,
// free chain sound and disjoint from the message chain.
inline BaseCheck CheckBase(const std::string& base) {
    BaseCheck r;
    auto fail = [&](const std::string& why) {
        if (r.ok) r.problem = why;
        r.ok = false;
        return r;
    };
    std::vector<uint8_t> d = ReadFile(base + ".sqd"), x = ReadFile(base + ".sqi");
    if (d.size() < 256) return fail("short data file");
    BaseHeader h;
    std::memcpy(&h, d.data(), sizeof h);
    r.count = h.message_count;
    if (h.highest_message != h.message_count) return fail("highest != count");
    if (h.end_of_data != d.size()) return fail("end of data != file size");
    if (x.size() < static_cast<size_t>(h.message_count) * 12) return fail("index too short");
    uint32_t prev = 0, frame = h.first_frame;
    for (uint32_t n = 1; n <= h.message_count; ++n) {
        IndexRecord rec = At<IndexRecord>(x, (n - 1) * 12u);
        if (rec.frame != frame) return fail("index frame != chain frame at " + std::to_string(n));
        if (frame < 256 || frame + 28u > d.size()) return fail("frame out of range");
        FrameHeader fh = At<FrameHeader>(d, frame);
        if (fh.id != fenrix::sq::kFrameId || fh.type != 0) return fail("bad message frame");
        if (fh.prev != prev) return fail("back link broken at " + std::to_string(n));
        if (fh.message_length > fh.frame_length) return fail("message longer than frame");
        if (!r.uids.empty() && rec.uid <= r.uids.back()) return fail("uids not increasing");
        if (rec.uid >= h.next_uid) return fail("uid not below next uid");
        MessageHeader mh = At<MessageHeader>(d, frame + 28u);
        if (!(mh.attributes & FENRIX_ATTR_UID_STORED) || mh.replies[9] != rec.uid)
            return fail("own id not stored in frame");
        r.uids.push_back(rec.uid);
        r.frames.push_back(frame);
        prev = frame;
        frame = fh.next;
    }
    if (frame != 0) return fail("chain longer than count");
    if (h.last_frame != prev) return fail("last frame wrong");
    uint32_t fprev = 0, free = h.first_free, steps = 0;
    while (free) {
        if (++steps > 1000000) return fail("free chain loops");
        FrameHeader fh = At<FrameHeader>(d, free);
        if (fh.id != fenrix::sq::kFrameId || fh.type != 1) return fail("bad free frame");
        if (fh.prev != fprev) return fail("free back link broken");
        for (uint32_t f : r.frames)
            if (f == free) return fail("frame in both chains");
        fprev = free;
        free = fh.next;
    }
    if (h.last_free != fprev) return fail("last free wrong");
    return r;
}

}  // namespace sqtest
