#include "access/jam_read_marks.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "core/atomic_file.h"
#include "core/guarded.h"
#include "core/little_endian.h"

namespace ruxo {
namespace {

using Marks = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

using OpenMessageMark = JamClosingMark;

struct State {
    Mutex mutex;
    std::map<AreaHandle*, std::string> files RUXO_GUARDED_BY(mutex);
    std::map<std::string, Marks> marks RUXO_GUARDED_BY(mutex);
    std::map<MessageHandle*, OpenMessageMark> messages RUXO_GUARDED_BY(mutex);
};

State& S() {
    static State state;
    return state;
}

std::uint32_t StampOf(const MessageHeader& h) {
    return (static_cast<std::uint32_t>(h.written.date) << 16) | h.written.time;
}

// Sets or clears the record of `number` and rewrites the file when that
// changed anything. Called with the mutex held.
void Store(State& s, const std::string& file, std::uint32_t number, bool want, std::uint32_t stamp)
    RUXO_REQUIRES(s.mutex) {
    Marks& marks = s.marks[file];
    auto it = std::lower_bound(marks.begin(), marks.end(), std::make_pair(number, 0u),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool present = it != marks.end() && it->first == number;
    if (want) {
        if (present && it->second == stamp) return;
        if (present)
            it->second = stamp;
        else
            marks.insert(it, {number, stamp});
    } else {
        if (!present) return;
        marks.erase(it);
    }
    if (marks.empty()) {
        unlink(file.c_str());
        return;
    }
    std::string bytes(marks.size() * 8, '\0');
    for (std::size_t i = 0; i < marks.size(); ++i) {
        auto* p = reinterpret_cast<unsigned char*>(bytes.data() + i * 8);
        PutLe32(p, marks[i].first);
        PutLe32(p + 4, marks[i].second);
    }
    // A mark that cannot be kept only shows the message as unread again.
    (void)ReplaceFileAtomically(file, bytes);
}

void Settle(State& s, OpenMessageMark& m, std::uint32_t current_before) RUXO_REQUIRES(s.mutex) {
    if (!m.pending || m.area == nullptr) return;
    if (m.number == 0 && m.area->current_message != current_before)
        m.number = m.area->current_message;
    if (m.number == 0) return;
    auto f = s.files.find(m.area);
    if (f != s.files.end()) Store(s, f->second, m.number, m.want, m.stamp);
    m.pending = false;
}

}  // namespace

std::string JamReadMarksFile(const std::string& base) { return base + ".rxr"; }

Marks ReadJamReadMarks(const std::string& file) {
    Marks marks;
    std::ifstream in(file, std::ios::binary);
    if (!in) return marks;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        marks.emplace_back(GetLe32(p), GetLe32(p + 4));
    }
    // Written sorted; sorted again so that a file from elsewhere still works.
    std::sort(marks.begin(), marks.end());
    return marks;
}

void JamAreaOpened(AreaHandle* area, const char* base) {
    const std::string file = JamReadMarksFile(base);
    State& s = S();
    // Read under the lock: a mark another handle stores meanwhile is then
    // either in the file read or written after it, never dropped.
    Lock<Mutex> lock(s.mutex);
    s.files[area] = file;
    s.marks[file] = ReadJamReadMarks(file);
}

void JamAreaClosing(AreaHandle* area) {
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    s.files.erase(area);
}

void JamMessageOpened(MessageHandle* msg, std::uint32_t number) {
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    OpenMessageMark m;
    m.area = msg->area;
    m.number = number;
    s.messages[msg] = m;
}

void JamApplyReadMark(MessageHandle* msg, MessageHeader* header) {
    if (header == nullptr) return;
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    auto m = s.messages.find(msg);
    if (m == s.messages.end() || m->second.number == 0) return;
    auto f = s.files.find(m->second.area);
    if (f == s.files.end()) return;
    const Marks& marks = s.marks[f->second];
    auto it = std::lower_bound(marks.begin(), marks.end(), std::make_pair(m->second.number, 0u));
    if (it != marks.end() && it->first == m->second.number && it->second == StampOf(*header))
        header->attributes |= kJamReadMarker;
}

void JamNoteWrite(MessageHandle* msg, const MessageHeader* header) {
    if (header == nullptr) return;
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    auto m = s.messages.find(msg);
    if (m == s.messages.end()) return;
    m->second.pending = true;
    m->second.want = (header->attributes & kJamReadMarker) != 0;
    m->second.stamp = StampOf(*header);
}

void JamWriteDone(MessageHandle* msg, std::uint32_t current_before, bool ok) {
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    auto m = s.messages.find(msg);
    if (m == s.messages.end()) return;
    if (!ok) {
        m->second.pending = false;
        return;
    }
    Settle(s, m->second, current_before);
}

JamClosingMark JamMessageClosing(MessageHandle* msg) {
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    auto m = s.messages.find(msg);
    if (m == s.messages.end()) return {};
    JamClosingMark mark = m->second;
    s.messages.erase(m);
    return mark;
}

void JamMessageClosed(JamClosingMark mark, std::uint32_t current_before) {
    if (!mark.pending) return;
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    Settle(s, mark, current_before);
}

void JamMessageKilled(AreaHandle* area, std::uint32_t number) {
    State& s = S();
    Lock<Mutex> lock(s.mutex);
    auto f = s.files.find(area);
    if (f != s.files.end()) Store(s, f->second, number, false, 0);
}

}  // namespace ruxo
