#include "compose/address_book.h"

#include <algorithm>
#include <cstring>

#include "core/net_address.h"

namespace ruxo {

namespace {

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string_view Field(const char* field, std::size_t size) {
    return std::string_view(field, strnlen(field, size));
}

std::string_view EntryName(const AddressBookEntry& e) { return Field(e.name, sizeof e.name); }

bool NameLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(Fold(x)) < static_cast<unsigned char>(Fold(y));
    });
}

void Fill(AddressBookEntry& e, std::string_view name, const NetAddress& address,
          std::string_view comment) {
    CopyField(e.name, sizeof e.name, std::string(name));
    CopyField(e.comment, sizeof e.comment, std::string(comment));
    e.address = address;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

void SortAddressBook(AddressBook& book) {
    std::stable_sort(book.begin(), book.end(),
                     [](const AddressBookEntry& a, const AddressBookEntry& b) {
                         const bool ua = a.useCount != 0, ub = b.useCount != 0;
                         if (ua != ub) return ua;
                         if (a.useCount != b.useCount) return a.useCount > b.useCount;
                         return a.lastUsed > b.lastUsed;
                     });
}

int AddressBookInUse(const AddressBook& book) {
    return static_cast<int>(std::count_if(
        book.begin(), book.end(), [](const AddressBookEntry& e) { return e.useCount != 0; }));
}

int FindAddressBookEntry(const AddressBook& book, std::string_view name) {
    for (std::size_t i = 0; i < book.size(); ++i)
        if (book[i].useCount != 0 && SameName(EntryName(book[i]), name)) return static_cast<int>(i);
    return -1;
}

void RecordAddressUse(AddressBook& book, std::string_view name, const NetAddress& address,
                      std::uint32_t now) {
    int index = FindAddressBookEntry(book, name);
    if (index >= 0) {
        ++book[index].useCount;
    } else {
        SortAddressBook(book);
        int slot = AddressBookInUse(book);
        if (slot >= kAddressBookSize) slot = kAddressBookSize - 1;
        AddressBookEntry& e = book[slot];
        e = AddressBookEntry{};
        Fill(e, name, address, "");
        e.useCount = 1;
        e.lastUsed = now;
    }
    SortAddressBook(book);
}

bool AddAddressBookEntry(AddressBook& book, std::string_view name, const NetAddress& address,
                         std::string_view comment, std::uint32_t now) {
    SortAddressBook(book);
    const int slot = AddressBookInUse(book);
    if (slot >= kAddressBookSize || name.empty()) return false;
    AddressBookEntry& e = book[slot];
    e = AddressBookEntry{};
    Fill(e, name, address, comment);
    e.useCount = 1;
    e.lastUsed = now;
    SortAddressBook(book);
    return true;
}

bool EditAddressBookEntry(AddressBook& book, int index, std::string_view name,
                          const NetAddress& address, std::string_view comment, std::uint32_t now) {
    if (index < 0 || index >= kAddressBookSize || book[index].useCount == 0 || name.empty())
        return false;
    AddressBookEntry& e = book[index];
    Fill(e, name, address, comment);
    ++e.useCount;
    e.lastUsed = now;
    SortAddressBook(book);
    return true;
}

bool DeleteAddressBookEntry(AddressBook& book, int index) {
    if (index < 0 || index >= kAddressBookSize || book[index].useCount == 0) return false;
    book[index] = AddressBookEntry{};
    SortAddressBook(book);
    return true;
}

std::vector<int> AddressBookByName(const AddressBook& book) {
    std::vector<int> order;
    for (int i = 0; i < kAddressBookSize; ++i)
        if (book[i].useCount != 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        std::string_view na = EntryName(book[a]), nb = EntryName(book[b]);
        if (na.empty() != nb.empty()) return nb.empty();
        return NameLess(na, nb);
    });
    return order;
}

std::vector<std::string> RecipientListNames(const AddressBook& book,
                                            const std::vector<AliasRecord>& aliases,
                                            const std::vector<CcGroup>& groups,
                                            std::string_view adHocName) {
    std::vector<std::string> names;
    for (int i : AddressBookByName(book)) names.emplace_back(EntryName(book[i]));
    for (const AliasRecord& a : aliases) names.emplace_back(Field(a.name, sizeof a.name));
    for (const CcGroup& g : groups)
        names.push_back("[" + std::string(Field(g.name, sizeof g.name)) + "]");
    names.emplace_back(adHocName);
    return names;
}

int FindAliasByKey(const std::vector<AliasRecord>& aliases, std::string_view name) {
    for (std::size_t i = 0; i < aliases.size(); ++i)
        if (SameName(Field(aliases[i].key, sizeof aliases[i].key), name))
            return static_cast<int>(i);
    return -1;
}

bool FindAliasByName(const std::vector<AliasRecord>& aliases, std::string_view name) {
    for (const AliasRecord& a : aliases)
        if (SameName(Field(a.name, sizeof a.name), name)) return true;
    return false;
}

int FindCcGroup(const std::vector<CcGroup>& groups, std::string_view name,
                std::string_view adHocName) {
    if (!adHocName.empty() && SameName(name, adHocName)) return kAdHocCcGroup;
    if (name.size() < 2 || name.front() != '[' || name.back() != ']') return 0;
    std::string_view inner = name.substr(1, name.size() - 2);
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (SameName(Field(groups[i].name, sizeof groups[i].name), inner))
            return static_cast<int>(i) + 1;
    return 0;
}

bool IsCcName(const std::vector<CcGroup>& groups, std::string_view name,
              std::string_view adHocName) {
    return FindCcGroup(groups, name, adHocName) != 0;
}

std::size_t BestAkaFor(const std::vector<NetAddress>& akas, const NetAddress& address) {
    std::size_t best = 0;
    int bestScore = 0;
    for (std::size_t i = 0; i < akas.size(); ++i) {
        int score = (akas[i].zone == address.zone ? 4 : 0) + (akas[i].net == address.net ? 2 : 0) +
                    (akas[i].node == address.node ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

std::size_t ChooseSenderAka(const std::vector<NetAddress>& akas, std::uint16_t areaAka,
                            bool netArea, std::optional<NetAddress> toAddress) {
    if (netArea && areaAka == 0 && toAddress) return BestAkaFor(akas, *toAddress);
    return areaAka < akas.size() ? areaAka : 0;
}

RecipientLookup LookupRecipient(const RecipientLookupInput& in, const AddressBook& book,
                                const std::vector<AliasRecord>& aliases,
                                const std::vector<CcGroup>& groups, std::string_view adHocName) {
    RecipientLookup r;
    const std::string name = in.name.substr(0, 35);
    if (in.netArea) {
        int entry = FindAddressBookEntry(book, name);
        if (entry >= 0) {
            r.source = RecipientLookup::AddressBook;
            r.address = FormatNetAddress(book[entry].address);
            return r;
        }
        int group = FindCcGroup(groups, name, adHocName);
        if (group != 0) {
            r.source = RecipientLookup::CcGroup;
            r.address = std::string();
            r.openAdHocDialog = group == kAdHocCcGroup && !in.composed && in.nodelistPossible;
            return r;
        }
    }
    int alias = FindAliasByKey(aliases, name);
    if (alias >= 0) {
        const AliasRecord& a = aliases[alias];
        r.source = RecipientLookup::Alias;
        r.address = std::string(Field(a.address, sizeof a.address));
        r.name = std::string(Field(a.name, sizeof a.name));
        std::string subject(Field(a.subject, sizeof a.subject));
        if (!subject.empty()) r.subject = subject;
        r.focusSubject = true;
        return r;
    }
    if (!in.address.empty() && FindAliasByName(aliases, name)) {
        r.source = RecipientLookup::AliasName;
        return r;
    }
    if (in.nodelistPossible && in.netArea) {
        r.source = RecipientLookup::Nodelist;
        r.runNodelist = true;
    }
    return r;
}

}  // namespace ruxo
