#pragma once
// An in-memory area for the list tests: headers by message number, unique
// ids, and numbers that fail to open.
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "lists/header_reader.h"

namespace ruxo::testing {

inline MessageHeader MakeHeader(const std::string& from, const std::string& to,
                                const std::string& subject, std::uint32_t attributes = 0) {
    MessageHeader h{};
    h.attributes = attributes;
    std::strncpy(h.from, from.c_str(), sizeof h.from - 1);
    std::strncpy(h.to, to.c_str(), sizeof h.to - 1);
    std::strncpy(h.subject, subject.c_str(), sizeof h.subject - 1);
    return h;
}

class FakeArea final : public HeaderReader {
public:
    // Adds message `number` with unique id `uid` (default: 100 + number).
    MessageHeader& Add(std::uint32_t number, const MessageHeader& h, std::uint32_t uid = 0) {
        uids_[number] = uid ? uid : 100 + number;
        if (number > highest_) highest_ = number;
        return headers_[number] = h;
    }
    std::uint32_t UidOf(std::uint32_t number) const { return uids_.at(number); }
    // Links `reply` into the first free reply slot of `original` (as saving does).
    void Link(std::uint32_t original, std::uint32_t reply) {
        MessageHeader& h = headers_.at(original);
        for (int i = 0; i < 10; ++i) {
            if (h.replies[i] == 0) {
                h.replies[i] = UidOf(reply);
                return;
            }
        }
    }
    void FailOn(std::uint32_t number) { failing_.insert(number); }
    // The set message `number`'s kludges name.
    void SetTextSet(std::uint32_t number, TextSet set) { sets_[number] = set; }
    void SetHighest(std::uint32_t n) { highest_ = n; }
    int reads = 0;

    std::uint32_t HighestMessage() override { return highest_; }
    bool ReadHeader(std::uint32_t number, MessageHeader& header) override {
        ++reads;
        if (failing_.count(number) || !headers_.count(number)) return false;
        header = headers_.at(number);
        return true;
    }
    bool ReadHeaderAndSet(std::uint32_t number, MessageHeader& header, TextSet& set) override {
        auto it = sets_.find(number);
        set = it == sets_.end() ? TextSet::None : it->second;
        return ReadHeader(number, header);
    }
    std::uint32_t NumToUid(std::uint32_t number) override {
        auto it = uids_.find(number);
        return it == uids_.end() ? 0 : it->second;
    }

private:
    std::map<std::uint32_t, MessageHeader> headers_;
    std::map<std::uint32_t, std::uint32_t> uids_;
    std::set<std::uint32_t> failing_;
    std::map<std::uint32_t, TextSet> sets_;
    std::uint32_t highest_ = 0;
};

}  // namespace ruxo::testing
