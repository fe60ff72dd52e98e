// The address book of netmail recipients and the other name sources of the
// recipient field: alias nicknames and carbon-copy groups; the lookup that
// completes a typed recipient, and the choice of the sender address (aka)
// for a destination.
//
// All name comparisons fold only "a" to "z" and compare whole strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace ruxo {

using AddressBook = std::array<AddressBookEntry, kAddressBookSize>;

// Equal names, letters compared without regard to case.
bool SameName(std::string_view a, std::string_view b);

// Sorts by use count (highest first), then by last use (latest first); free
// entries collect at the end.
void SortAddressBook(AddressBook& book);
// Entries in use.
int AddressBookInUse(const AddressBook& book);
// The first entry in use with this name, or -1.
int FindAddressBookEntry(const AddressBook& book, std::string_view name);
// A saved netmail to `name`: its entry's use count grows by one, or a new
// entry (count 1, empty comment, time `now`) goes into the first free entry,
// the 50th when none is free. The book is sorted again.
void RecordAddressUse(AddressBook& book, std::string_view name, const NetAddress& address,
                      std::uint32_t now);

// The address-book page: a new entry (false when all are in use), an edit
// of entry `index` (its count grows by one), and a deletion. Each sets the
// last use to `now` where it changes an entry and sorts the book again.
bool AddAddressBookEntry(AddressBook& book, std::string_view name, const NetAddress& address,
                         std::string_view comment, std::uint32_t now);
bool EditAddressBookEntry(AddressBook& book, int index, std::string_view name,
                          const NetAddress& address, std::string_view comment, std::uint32_t now);
bool DeleteAddressBookEntry(AddressBook& book, int index);
// Indices of the entries in use in name order (empty names last).
std::vector<int> AddressBookByName(const AddressBook& book);

// The drop-down list of the to-name field: address-book names by name, alias
// names, "[group]" for each carbon-copy group, then the ad-hoc list's name.
std::vector<std::string> RecipientListNames(const AddressBook& book,
                                            const std::vector<AliasRecord>& aliases,
                                            const std::vector<CcGroup>& groups,
                                            std::string_view adHocName);

// Alias whose key equals the name, or -1.
int FindAliasByKey(const std::vector<AliasRecord>& aliases, std::string_view name);
// Whether an alias has this name.
bool FindAliasByName(const std::vector<AliasRecord>& aliases, std::string_view name);
// 1-based index of the group written "[name]", kAdHocCcGroup for the ad-hoc
// list's name, or 0.
inline constexpr int kAdHocCcGroup = 101;
int FindCcGroup(const std::vector<CcGroup>& groups, std::string_view name,
                std::string_view adHocName);
bool IsCcName(const std::vector<CcGroup>& groups, std::string_view name,
              std::string_view adHocName);

// The aka with the highest score against the address (4 same zone, +2 same
// net, +1 same node); the first of equal scores; 0 when none scores.
std::size_t BestAkaFor(const std::vector<NetAddress>& akas, const NetAddress& address);
// The sender aka for a destination area: the area's own aka, or for a net
// area with aka 0 and a to address given, BestAkaFor.
std::size_t ChooseSenderAka(const std::vector<NetAddress>& akas, std::uint16_t areaAka,
                            bool netArea, std::optional<NetAddress> toAddress);

// What completing a typed recipient decided.
struct RecipientLookup {
    enum Source { None, AddressBook, CcGroup, Alias, AliasName, Nodelist } source = None;
    std::optional<std::string> address;  // the new to-address text
    std::optional<std::string> name;     // the new to-name text
    std::optional<std::string> subject;  // alias subject, "[PARAMETER]" still in it
    bool focusSubject = false;
    bool openAdHocDialog = false;  // the ad-hoc CC list was named before composing
    bool runNodelist = false;      // nodelist lookup for the name
};

struct RecipientLookupInput {
    std::string name;
    std::string address;  // current to-address text
    bool netArea = false;
    bool composed = false;
    bool nodelistPossible = false;
};

RecipientLookup LookupRecipient(const RecipientLookupInput& input, const AddressBook& book,
                                const std::vector<AliasRecord>& aliases,
                                const std::vector<CcGroup>& groups, std::string_view adHocName);

// Replaces every "[PARAMETER]" of an alias subject with the answers, asked
// once per occurrence in order.
template <typename Ask>
std::string FillParameters(std::string subject, Ask ask) {
    const std::string_view key = "[PARAMETER]";
    for (std::size_t at = subject.find(key); at != std::string::npos; at = subject.find(key, at)) {
        std::string answer = ask();
        subject.replace(at, key.size(), answer);
        at += answer.size();
    }
    return subject;
}

}  // namespace ruxo
