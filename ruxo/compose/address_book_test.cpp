#include "compose/address_book.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/net_address.h"

namespace ruxo {
namespace {

AliasRecord Alias(const char* name, const char* key, const char* address,
                  const char* subject = "") {
    AliasRecord a{};
    std::strcpy(a.name, name);
    std::strcpy(a.key, key);
    std::strcpy(a.address, address);
    std::strcpy(a.subject, subject);
    return a;
}

CcGroup Group(const char* name) {
    CcGroup g{};
    std::strcpy(g.name, name);
    return g;
}

TEST(AddressBookTest, UseCountOrderAndRecordUse) {
    AddressBook book{};
    RecordAddressUse(book, "Bert", {2, 240, 2, 0}, 100);
    RecordAddressUse(book, "Anna", {2, 240, 1, 0}, 200);
    RecordAddressUse(book, "anna", {2, 240, 1, 0}, 300);  // same entry, any case
    RecordAddressUse(book, "ANNA", {2, 240, 1, 0}, 400);
    RecordAddressUse(book, "Bert", {2, 240, 2, 0}, 500);
    EXPECT_EQ(AddressBookInUse(book), 2);
    EXPECT_STREQ(book[0].name, "Anna");
    EXPECT_EQ(book[0].useCount, 3);
    EXPECT_STREQ(book[1].name, "Bert");
    EXPECT_EQ(book[1].useCount, 2);
    EXPECT_EQ(FindAddressBookEntry(book, "bert"), 1);
    EXPECT_EQ(FindAddressBookEntry(book, "Ber"), -1);
}

TEST(AddressBookTest, EqualCountsLatestFirstButByNameInLists) {
    AddressBook book{};
    ASSERT_TRUE(AddAddressBookEntry(book, "zed", {2, 1, 1, 0}, "", 10));
    ASSERT_TRUE(AddAddressBookEntry(book, "Adam", {2, 1, 2, 0}, "c", 20));
    ASSERT_TRUE(AddAddressBookEntry(book, "", {2, 1, 3, 0}, "", 30) == false);  // empty name
    EXPECT_STREQ(book[0].name, "Adam");                                         // latest first
    std::vector<std::string> names =
        RecipientListNames(book, {Alias("Carl", "ca", "2:1/3")}, {Group("Team")}, "<multiple>");
    EXPECT_EQ(names, (std::vector<std::string>{"Adam", "zed", "Carl", "[Team]", "<multiple>"}));
}

TEST(AddressBookTest, FullBookOverwritesTheLastEntry) {
    AddressBook book{};
    for (int i = 0; i < kAddressBookSize; ++i)
        ASSERT_TRUE(AddAddressBookEntry(book, "N" + std::to_string(i), {2, 1, 1, 0}, "", 1000 - i));
    EXPECT_FALSE(AddAddressBookEntry(book, "extra", {2, 1, 1, 0}, "", 5));
    const std::string last = book[kAddressBookSize - 1].name;
    RecordAddressUse(book, "New One", {2, 9, 9, 0}, 1);
    EXPECT_EQ(AddressBookInUse(book), kAddressBookSize);
    EXPECT_EQ(FindAddressBookEntry(book, last), -1);
    EXPECT_GE(FindAddressBookEntry(book, "New One"), 0);
}

TEST(AddressBookTest, DeleteInTheMiddleKeepsOrder) {
    AddressBook book{};
    AddAddressBookEntry(book, "A", {}, "", 3);
    AddAddressBookEntry(book, "B", {}, "", 2);
    AddAddressBookEntry(book, "C", {}, "", 1);
    ASSERT_TRUE(DeleteAddressBookEntry(book, 1));
    EXPECT_STREQ(book[0].name, "A");
    EXPECT_STREQ(book[1].name, "C");
    EXPECT_EQ(book[2].useCount, 0);
    EXPECT_FALSE(DeleteAddressBookEntry(book, 2));
    ASSERT_TRUE(EditAddressBookEntry(book, 1, "C2", {2, 5, 5, 0}, "x", 9));
    EXPECT_STREQ(book[0].name, "C2");  // count 2 now
}

TEST(AkaTest, BestAkaTable) {
    std::vector<NetAddress> akas = {{2, 240, 5832, 0}, {2, 2490, 1, 0}, {21, 100, 1, 0}};
    struct Case {
        NetAddress dest;
        std::size_t expected;
    } cases[] = {{{2, 2490, 77, 0}, 1},
                 {{1, 1, 7, 0}, 0},
                 {{1, 1, 1, 0}, 1},
                 {{21, 100, 9, 0}, 2},
                 {{2, 240, 5832, 0}, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BestAkaFor(akas, c.dest), c.expected) << FormatNetAddress(c.dest);
    EXPECT_EQ(BestAkaFor({}, {2, 1, 1, 0}), 0u);

    std::vector<NetAddress> two = {{2, 240, 1, 0}, {1, 100, 2, 0}};
    EXPECT_EQ(ChooseSenderAka(two, 0, true, NetAddress{1, 100, 5, 0}), 1u);
    EXPECT_EQ(ChooseSenderAka(two, 0, true, NetAddress{3, 50, 1, 0}), 0u);
    EXPECT_EQ(ChooseSenderAka(two, 0, true, std::nullopt), 0u);
    EXPECT_EQ(ChooseSenderAka(two, 1, true, NetAddress{2, 240, 9, 0}), 1u);   // own aka wins
    EXPECT_EQ(ChooseSenderAka(two, 0, false, NetAddress{1, 100, 5, 0}), 0u);  // echo area
}

TEST(RecipientLookupTest, OrderOfSources) {
    SetMainZone(2);
    AddressBook book{};
    AddAddressBookEntry(book, "Joe", {0, 240, 7, 0}, "", 1);
    std::vector<AliasRecord> aliases = {Alias("Joe Alias", "joe", "2:5/5", "Hi [PARAMETER]"),
                                        Alias("Sam Smith", "sam", "2:6/6")};
    std::vector<CcGroup> groups = {Group("Team")};
    auto look = [&](std::string name, bool net, std::string address = "") {
        RecipientLookupInput in;
        in.name = name;
        in.netArea = net;
        in.address = address;
        in.nodelistPossible = true;
        return LookupRecipient(in, book, aliases, groups, "<multi>");
    };
    // Both an alias key and an address-book name in a net area: the book wins.
    RecipientLookup r = look("JOE", true);
    EXPECT_EQ(r.source, RecipientLookup::AddressBook);
    EXPECT_EQ(*r.address, "2:240/7");  // zone 0 shown with the main zone
    // In an echo area the alias applies.
    r = look("joe", false);
    EXPECT_EQ(r.source, RecipientLookup::Alias);
    EXPECT_EQ(*r.name, "Joe Alias");
    EXPECT_EQ(*r.subject, "Hi [PARAMETER]");
    EXPECT_TRUE(r.focusSubject);
    r = look("[team]", true);
    EXPECT_EQ(r.source, RecipientLookup::CcGroup);
    EXPECT_EQ(*r.address, "");
    EXPECT_FALSE(r.openAdHocDialog);
    EXPECT_TRUE(look("<MULTI>", true).openAdHocDialog);
    EXPECT_EQ(look("Sam Smith", true, "2:6/6").source, RecipientLookup::AliasName);
    EXPECT_TRUE(look("Unknown Person", true).runNodelist);
    EXPECT_FALSE(look("Unknown Person", false).runNodelist);  // nodelist only in net areas
    EXPECT_EQ(look("[team]", false).source, RecipientLookup::None);
    EXPECT_EQ(FindCcGroup(groups, "[Team]", "<multi>"), 1);
    EXPECT_EQ(FindCcGroup(groups, "<multi>", "<multi>"), kAdHocCcGroup);
    EXPECT_EQ(FindCcGroup(groups, "Team", "<multi>"), 0);
}

TEST(RecipientLookupTest, ParametersAskedOncePerPlaceholder) {
    int asked = 0;
    std::string s = FillParameters("[PARAMETER] and [PARAMETER]!", [&] {
        return std::string(++asked == 1 ? "one" : "[PARAMETER]");
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(s, "one and [PARAMETER]!");  // an answer is not asked about again
}

}  // namespace
}  // namespace ruxo
