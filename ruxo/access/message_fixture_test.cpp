// A netmail message as another tool writes it (fixture bytes on disk):
// zone and point kludges, soft CRs, CR line ends, a trailing NUL.
#include <gtest/gtest.h>

#include <filesystem>

#include "access/message_load.h"
#include "testing/access_fixture.h"

namespace ruxo {
namespace {

class ForeignMessage : public test::LibraryTest {};

TEST_F(ForeignMessage, NetmailWithZoneAndPointKludgesLoads) {
    std::filesystem::copy(std::string(RUXO_TEST_DATA) + "/access/netmail", Path("netmail"));
    std::size_t a = AddArea(test::MakeArea("NETMAIL", Path("netmail"), TYPE_MSG, KIND_NET));
    std::strcpy(g_settings.userNames[0].name, "Joe User");
    g_settings.userNameCount = 1;
    g_settings.readMarkerMask = 0x400;
    ASSERT_EQ(OpenAreaForBrowsing(a), 1);
    ASSERT_EQ(g_browse.Snapshot().count, 1u);
    EXPECT_EQ(g_browse.Snapshot().numbers[0], 2u);

    bool changed = false;
    OpenMessagePtr m =
        LoadMessage(g_browse.Snapshot().area, 2, true, RulesForArea(a, kDecodeOff), &changed);
    ASSERT_TRUE(m);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ui_.note_alarms, 1);  // addressed to the user
    EXPECT_EQ(FormatNetAddress(m->from_address), "1:105/42.3");
    EXPECT_EQ(FormatNetAddress(m->to_address), "2:240/5.1");
    EXPECT_STREQ(m->from_name, "Jane Point");
    EXPECT_STREQ(m->subject, "Test netmail");
    EXPECT_STREQ(m->msgid_value, "1:105/42.3 0badcafe");
    EXPECT_EQ(m->charset, 0x100);
    EXPECT_EQ(m->attributes & 0x405u, 0x405u);  // private as stored, received, read

    std::vector<std::string> texts;
    int kludges = 0, quotes = 0;
    for (const TextLine* l = m->first_line; l != nullptr; l = l->next) {
        texts.push_back(l->text);
        kludges += l->kludge;
        quotes += l->quote;
    }
    const std::vector<std::string> tail = {
        "Hi Joe,\n",       "\n", "this line was soft  wrapped.\n", "JU> quoted from you\n", "\n",
        "--- Tosser 1.0\n"};
    ASSERT_GE(texts.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - static_cast<long>(tail.size()), texts.end()),
              tail);
    EXPECT_EQ(quotes, 1);
    EXPECT_GE(kludges, 2);  // MSGID and CHRS at least
    // The library took the zone and point kludges into the addresses.
    for (const std::string& t : texts) {
        EXPECT_NE(t.rfind("\x01INTL", 0), 0u) << t;
        EXPECT_NE(t.rfind("\x01"
                          "FMPT",
                          0),
                  0u)
            << t;
    }

    // The received and read bits were written back to the file.
    OpenMessagePtr again =
        LoadMessage(g_browse.Snapshot().area, 2, true, RulesForArea(a, kDecodeOff), &changed);
    ASSERT_TRUE(again);
    EXPECT_FALSE(changed);
    EXPECT_EQ(ui_.note_alarms, 1);
}

}  // namespace
}  // namespace ruxo
