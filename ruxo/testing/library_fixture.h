// Writing test messages through the bound library, for the area access and
// loading tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "access/fenrix_binding.h"

namespace ruxo::test {

inline MessageHeader MakeHeader(const char* from, const char* to, const char* subject,
                                NetAddress origin = {2, 240, 5, 0},
                                NetAddress destination = {2, 240, 1, 0}) {
    MessageHeader h{};
    std::strncpy(h.from, from, sizeof h.from - 1);
    std::strncpy(h.to, to, sizeof h.to - 1);
    std::strncpy(h.subject, subject, sizeof h.subject - 1);
    h.origin = origin;
    h.destination = destination;
    h.written = {static_cast<uint16_t>((46 << 9) | (12 << 5) | 17),
                 static_cast<uint16_t>((11 << 11) | (20 << 5) | 5)};
    h.arrived = h.written;
    std::memcpy(h.text_date, "17 Dec 26  11:20:10", 20);
    return h;
}

// Creates a new message; returns its number (0 on failure).
inline uint32_t WriteMessage(AreaHandle* area, const MessageHeader& header,
                             const std::string& control, const std::string& text) {
    MessageHandle* msg = MsgOpen(area, OPEN_CREATE, 0);
    if (msg == nullptr) return 0;
    const uint32_t ctrl_len = control.empty() ? 0 : static_cast<uint32_t>(control.size() + 1);
    int32_t rc = MsgWrite(msg, 0, &header, text.data(), static_cast<uint32_t>(text.size()),
                          static_cast<uint32_t>(text.size()), static_cast<int32_t>(ctrl_len),
                          control.c_str());
    int error = FenrixError();
    MsgClose(msg);
    // A new message is the highest one.
    uint32_t number = area->highest_message;
    EXPECT_EQ(rc, 0) << "MsgWrite failed with error " << error;
    return rc == 0 ? number : 0;
}

}  // namespace ruxo::test
