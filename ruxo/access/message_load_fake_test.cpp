// Failure paths of message loading that a healthy base cannot produce,
// driven through a stand-in operation table.
#include <gtest/gtest.h>

#include <cstring>

#include "access/area_access.h"
#include "access/message_load.h"
#include "testing/access_fixture.h"

namespace ruxo {
namespace {

// What the stand-in area does.
struct FakeBase {
    // Makes FakeRead return -1 as soon as a header is asked for, before anything is copied, so the
    // loader must give up at the header step.
    bool read_header_fails = false;
    bool read_control_fails = false;
    // FakeWrite counts the call in `writes` before failing, so a failed write-back still shows as
    // exactly one attempt.
    bool write_fails = false;
    int writes = 0;
    int closes = 0;
    MessageHeader header{};
};
// Global because the function-pointer callbacks get no context argument; SetUp points it at the
// fixture's base and TearDown clears it, so the callbacks run only inside a test.
FakeBase* g_base = nullptr;

// The single message handle; FakeOpen hands out its address, so at most one message is open at a
// time.
MessageHandle g_msg;

// Only message 1 exists; every other number gives null. Setting the id lets AcceptMsg accept the
// handle.
MessageHandle* FakeOpen(AreaHandle* area, uint16_t, uint32_t number) {
    if (number != 1) return nullptr;
    g_msg.area = area;
    g_msg.id = FENRIX_MSG_ID;
    return &g_msg;
}
int32_t FakeClose(MessageHandle*) {
    ++g_base->closes;
    return 0;
}
// Fills the parts in order: header, then control, then text. A failure returns -1 before the later
// parts are filled. The control "\x01PID: X" is 7 bytes; with ctrl_wanted 8 from FakeCtrlLen,
// strncpy pads the last byte with NUL. The text "Hi\r" returns its length, 3.
int32_t FakeRead(MessageHandle*, MessageHeader* header, uint32_t, uint32_t text_wanted, char* text,
                 uint32_t ctrl_wanted, char* ctrl) {
    if (header != nullptr) {
        if (g_base->read_header_fails) return -1;
        *header = g_base->header;
    }
    if (ctrl != nullptr && ctrl_wanted > 0) {
        if (g_base->read_control_fails) return -1;
        std::strncpy(ctrl, "\x01PID: X", ctrl_wanted);
    }
    if (text != nullptr && text_wanted > 0) {
        std::strncpy(text, "Hi\r", text_wanted);
        return 3;
    }
    return 0;
}
// Stores the written header, so a later FakeRead returns the marks that were set.
int32_t FakeWrite(MessageHandle*, uint16_t, const MessageHeader* header, const char*, uint32_t,
                  uint32_t, int32_t, const char*) {
    ++g_base->writes;
    if (g_base->write_fails) return -1;
    g_base->header = *header;
    return 0;
}
// Unique ids equal message numbers, and only uid 1 maps back; any other uid gives 0.
uint32_t FakeNumToUid(AreaHandle*, uint32_t n) { return n; }
uint32_t FakeUidToNum(AreaHandle*, uint32_t uid, uint16_t) { return uid == 1 ? 1 : 0; }
uint32_t FakeTextLen(MessageHandle*) { return 3; }
uint32_t FakeCtrlLen(MessageHandle*) { return 8; }
// The validators return 0 for a valid handle and 1 otherwise; validity needs a non-null handle
// carrying the matching id.
int32_t AcceptArea(AreaHandle* a) { return a != nullptr && a->id == FENRIX_AREA_ID ? 0 : 1; }
int32_t AcceptMsg(MessageHandle* m) { return m != nullptr && m->id == FENRIX_MSG_ID ? 0 : 1; }
int16_t g_error = 0;
int16_t FakeLastError() { return g_error; }
void FakeSetLastError(int16_t code) { g_error = code; }

class LoadingFailures : public test::AccessTest {
protected:
    // Saves the global binding and replaces it with an empty one that has only the validators and
    // error functions. The area's operation table points at the fakes and holds one message.
    void SetUp() override {
        AccessTest::SetUp();
        saved_ = g_fenrix;
        g_fenrix = FenrixBinding{};
        g_fenrix.module = this;  // marks the binding as present
        g_fenrix.InvalidMh = AcceptArea;
        g_fenrix.InvalidMsgh = AcceptMsg;
        g_fenrix.MsgLastError = FakeLastError;
        g_fenrix.MsgSetLastError = FakeSetLastError;
        ops_.MsgOpen = FakeOpen;
        ops_.MsgClose = FakeClose;
        ops_.MsgRead = FakeRead;
        ops_.MsgWrite = FakeWrite;
        ops_.NumToUid = FakeNumToUid;
        ops_.UidToNum = FakeUidToNum;
        ops_.MsgTextLen = FakeTextLen;
        ops_.MsgCtrlLen = FakeCtrlLen;
        area_.id = FENRIX_AREA_ID;
        area_.operations = &ops_;
        area_.message_count = area_.highest_message = 1;
        // Addressed to "Sysop" while names_ holds "sysop", so the received marking must match
        // names regardless of case.
        std::strcpy(base_.header.to, "Sysop");
        g_base = &base_;
        rules_.own_names = names_;
        rules_.own_name_count = 1;
        // The attribute checks below expect 0x404, which is this read marker plus the received bit
        // 0x4.
        rules_.read_marker = 0x400;
    }
    void TearDown() override {
        g_fenrix = saved_;
        g_base = nullptr;
        AccessTest::TearDown();
    }
    FenrixBinding saved_;
    AreaOps ops_{};
    AreaHandle area_{};
    FakeBase base_;
    LoadRules rules_;
    char names_[1][36] = {"sysop"};
};

// Even when the header write-back fails, the view comes back with the marks set in memory. The
// update-failure box and the note alarm each appear once, and the handle is closed once.
TEST_F(LoadingFailures, FailedHeaderRewriteShowsTheBoxAndStillGivesTheView) {
    base_.write_fails = true;
    bool changed = false;
    OpenMessagePtr m = LoadMessage(&area_, 1, true, rules_, &changed);
    ASSERT_TRUE(m);
    EXPECT_TRUE(changed);
    EXPECT_EQ(base_.writes, 1);
    EXPECT_EQ(ui_.unable_to_update, 1);
    EXPECT_EQ(ui_.note_alarms, 1);
    EXPECT_EQ(m->attributes & 0x404u, 0x404u);
    ASSERT_NE(m->first_line, nullptr);
    // The control string comes back as a kludge line ending in "\n"; the fake's text "Hi\r"
    // follows it.
    EXPECT_EQ(m->first_line->text, "\x01PID: X\n");
    EXPECT_EQ(base_.closes, 1);
}

// The message is not addressed to an own name, so nothing is written unless mark_read asks for the
// read marker.
TEST_F(LoadingFailures, HeaderWrittenBackOnlyWhenSomethingChanged) {
    std::strcpy(base_.header.to, "Someone");
    ASSERT_TRUE(LoadMessage(&area_, 1, false, rules_));
    EXPECT_EQ(base_.writes, 0);
    ASSERT_TRUE(LoadMessage(&area_, 1, true, rules_));
    EXPECT_EQ(base_.writes, 1);
    EXPECT_EQ(ui_.unable_to_update, 0);
}

TEST_F(LoadingFailures, UnreadableHeaderOrControlGivesNoView) {
    base_.read_header_fails = true;
    EXPECT_EQ(LoadMessage(&area_, 1, false, rules_), nullptr);
    // The handle is closed on the failure path too.
    EXPECT_EQ(base_.closes, 1);  // the handle is closed again
    base_.read_header_fails = false;
    base_.read_control_fails = true;
    EXPECT_EQ(LoadMessage(&area_, 1, false, rules_), nullptr);
    EXPECT_EQ(base_.closes, 2);
}

// A unique id the base resolves to a number above its highest message (a
// base changing under the reader) gives no last-read message.
TEST_F(LoadingFailures, LastReadAboveTheHighestMessageIsZero) {
    // Uid 1 resolves to message 1 while the highest message is 1. Once the highest is 0, the same
    // uid gives 0; uid 7 gives 0 because FakeUidToNum knows only uid 1.
    EXPECT_EQ(ResolveLastRead(&area_, 1), 1u);
    area_.highest_message = 0;
    EXPECT_EQ(ResolveLastRead(&area_, 1), 0u);
    EXPECT_EQ(ResolveLastRead(&area_, 7), 0u);
}

}  // namespace
}  // namespace ruxo
