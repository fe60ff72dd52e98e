// fenrix-check: checks a Squish message base and, with --repair, puts its
// message chain, free chain, index and header right again (for bases that
// a crash or another program damaged).
//
//   fenrix-check [--repair] BASE      (BASE = path without .sqd/.sqi)
//
// Exit code: 0 the base is sound (or was repaired), 1 problems were found
// (check only), 2 the base could not be checked or repaired.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sq_int.h"

using namespace fenrix::sq;

namespace {

// Checks a Squish base in two stages and can repair it. CheckHeader reads the raw header straight
// from the .sqd file first, because a damaged header can keep the base from opening; when
// repairing, it writes back an emptied header and leaves chains and counts to the rebuild. main
// then opens and locks the base through the library, and Walk follows the message chain, index and
// free chain, adding each mismatch to one shared Problems counter. A first Rebuild call reports
// what a repair would change; with --repair a second call applies it between two StoreHeader
// calls.
struct Problems {
    int count = 0;
    void Add(const std::string& what) {
        if (++count <= 30)
            std::printf("  problem: %s\n", what.c_str());
        else if (count == 31)
            std::printf("  (more problems not listed)\n");
    }
};

// Formats offsets and frame pointers for the problem lines, e.g. 4096 becomes "0x1000".
std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// Gives 0 when stat fails, so the end-of-data check in CheckHeader then reports every header,
// since end_of_data can never be both at least 256 and at most 0.
uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Reads the base header as it is on disk; reports what is wrong with it and,
// when asked, writes back one that opens (the frames decide the rest).
bool CheckHeader(const std::string& base, bool repair, Problems* p) {
    const std::string sqd = base + ".sqd";
    // The file is opened for writing only with --repair, so a plain check never needs write
    // access.
    FILE* f = std::fopen(sqd.c_str(), repair ? "r+b" : "rb");
    if (!f) {
        std::printf("cannot open %s\n", sqd.c_str());
        return false;
    }
    BaseHeader h;
    // The read result is kept but tested only after the lambda is set up; a short file returns
    // false (exit 2) before any field is looked at.
    const bool whole = std::fread(&h, sizeof h, 1, f) == 1;
    const uint64_t size = FileSize(sqd);
    bool bad = false;
    auto note = [&](bool cond, const std::string& what) {
        if (cond) {
            p->Add(what);
            bad = true;
        }
    };
    if (!whole) {
        std::printf("%s is shorter than its header\n", sqd.c_str());
        std::fclose(f);
        return false;
    }
    note(h.highest_message != h.message_count, "highest message differs from the message count");
    note(h.message_count > kMaxMessages, "message count above 1,000,000");
    // Widened to 64 bits so a next_uid of 0xFFFFFFFF plus one does not wrap to 0 and raise a false
    // problem.
    note(static_cast<uint64_t>(h.next_uid) + 1 < h.message_count, "next unique id below the count");
    note(h.header_length < 256 || h.header_length > 1023, "header length out of range");
    note(h.end_of_data < 256 || h.end_of_data > size, "end of data outside the file");
    // All four chain heads and tails are tested against end_of_data, so a single bad pointer is
    // reported once for each field it appears in.
    for (uint32_t ptr : {h.first_frame, h.last_frame, h.first_free, h.last_free})
        note(ptr > h.end_of_data, "a chain pointer beyond the end of data");
    if (bad && repair) {
        // Enough for the base to open: chains, count and end are rebuilt
        // from the frames.
        h.highest_message = h.message_count = 0;
        // A header length already in range is kept; only an out-of-range one is reset to 256.
        if (h.header_length < 256 || h.header_length > 1023) h.header_length = 256;
        // Data then ends right after the base header, as in an empty base, and all four chain
        // pointers below are zeroed to match.
        h.end_of_data = kBaseHeaderSize;
        h.first_frame = h.last_frame = h.first_free = h.last_free = 0;
        h.frame_header_size = kFrameHeaderSize;
        std::memset(h.reserved2, 0, sizeof h.reserved2);
        reinterpret_cast<RepairArea*>(h.reserved2)->change = kChangeMark;
        // The header is written back at offset 0 over the one read.
        bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(&h, sizeof h, 1, f) == 1;
        // fclose is checked too, since a buffered write can fail only when it is flushed at close.
        if (std::fclose(f) != 0 || !ok) {
            std::printf("cannot write the header of %s\n", sqd.c_str());
            return false;
        }
        return true;
    }
    std::fclose(f);
    return true;
}

// Walks the chains and the index the way readers and writers use them.
void Walk(AreaHandle* area, Problems* p) {
    // Count and end of data come from the header loaded by LoadHeader, so main must call that
    // before Walk.
    SqArea* sq = State(area);
    const uint32_t count = area->message_count;
    const uint32_t eod = sq->end_of_data;
    // A frame counts as sound only when it starts after the base header and before end of data,
    // reads whole, carries the frame id, and its header plus frame_length ends within end of data;
    // the sum is taken in 64 bits to avoid wrapping.
    auto frame_ok = [&](uint32_t off, FrameHeader* fh) {
        return off >= kBaseHeaderSize && off < eod && ReadAt(sq->sqd, off, fh, sizeof *fh) &&
               fh->id == kFrameId &&
               static_cast<uint64_t>(off) + kFrameHeaderSize + fh->frame_length <= eod;
    };
    std::set<uint32_t> in_chain;
    uint32_t prev = 0, cur = sq->first_frame, last_uid = 0;
    uint32_t n = 0;
    // The walk stops after count + 1 frames at most, so a chain longer than the count is still
    // caught by the n != count test below without walking forever.
    for (; cur != 0 && n <= count; ++n) {
        FrameHeader fh;
        if (!frame_ok(cur, &fh)) {
            p->Add("message " + std::to_string(n + 1) + ": no sound frame at " + Hex(cur));
            break;
        }
        // Each visited offset is remembered; meeting one again means a loop, and the set is later
        // used to find frames that are in both chains.
        if (!in_chain.insert(cur).second) {
            p->Add("the message chain loops at " + Hex(cur));
            break;
        }
        if (fh.type != kFrameMessage)
            p->Add("frame " + Hex(cur) + " in the message chain has type " +
                   std::to_string(fh.type));
        if (fh.prev != prev)
            p->Add("frame " + Hex(cur) + ": back link " + Hex(fh.prev) + ", expected " + Hex(prev));
        IndexRecord rec{};
        // Only the first count frames have index records to compare; extra frames in the chain are
        // walked without an index check.
        if (n + 1 <= count) {
            if (!ReadAt(sq->sqi, static_cast<uint64_t>(n) * sizeof rec, &rec, sizeof rec))
                p->Add("index record " + std::to_string(n + 1) + " missing");
            else if (rec.frame != cur)
                p->Add("index record " + std::to_string(n + 1) + " names frame " + Hex(rec.frame) +
                       ", the chain " + Hex(cur));
            else if (n > 0 && rec.uid <= last_uid)
                p->Add("index record " + std::to_string(n + 1) + ": unique ids do not grow");
            // last_uid takes this record's uid even after a mismatch, and 0 when the read failed
            // and rec stayed zeroed.
            last_uid = rec.uid;
        }
        prev = cur;
        cur = fh.next;
    }
    if (n != count)
        p->Add("the message chain holds " + std::to_string(n) + " messages, the header counts " +
               std::to_string(count));
    // prev is the last frame reached, or 0 for an empty chain, so an empty base must have
    // last_frame 0.
    if (prev != sq->last_frame)
        p->Add("last frame is " + Hex(sq->last_frame) + ", the chain ends at " + Hex(prev));
    uint32_t fprev = 0, free = sq->first_free, steps = 0;
    while (free != 0) {
        FrameHeader fh;
        // Every frame takes at least a frame header of space, so more steps than headers that fit
        // below end of data can only mean the chain repeats.
        if (++steps > (eod / kFrameHeaderSize) + 1) {
            p->Add("the free chain loops");
            break;
        }
        if (!frame_ok(free, &fh) || fh.type != kFrameFree) {
            p->Add("free chain: no free frame at " + Hex(free));
            break;
        }
        if (fh.prev != fprev) p->Add("free frame " + Hex(free) + ": back link broken");
        if (in_chain.count(free)) p->Add("frame " + Hex(free) + " is in both chains");
        fprev = free;
        free = fh.next;
    }
    // Only when the free chain ended at a null link is its tail compared; a chain cut short by a
    // bad frame has already been reported.
    if (free == 0 && fprev != sq->last_free) p->Add("last free frame is wrong");
    // A slot that holds a uid but is no longer live belongs to a writer that stopped before
    // finishing that message.
    for (int i = 0; i < kSlots; ++i)
        if (sq->slots[i].uid != 0 && !SlotLive(area, i))
            p->Add("a writer died while writing message id " + std::to_string(sq->slots[i].uid));
    if (sq->mark_on_disk) p->Add("a writer died in the middle of a change");
}

}  // namespace

int main(int argc, char** argv) {
    bool repair = false;
    std::string base;
    // Any argument that is neither --repair nor the first base name clears the base and sets argc
    // to 0, which ends the loop and leads to the usage message.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repair") == 0)
            repair = true;
        else if (base.empty() && argv[i][0] != '-')
            base = argv[i];
        else
            base.clear(), argc = 0;
    }
    if (base.empty()) {
        std::fprintf(stderr, "usage: fenrix-check [--repair] BASE   (BASE without .sqd/.sqi)\n");
        return 2;
    }
    // A trailing .sqd or .sqi is stripped so either file name works; a name of only four
    // characters is left as it is.
    if (base.size() > 4 && (base.compare(base.size() - 4, 4, ".sqd") == 0 ||
                            base.compare(base.size() - 4, 4, ".sqi") == 0))
        base.resize(base.size() - 4);
    FenrixInit init{};
    MsgOpenApi(&init);
    g_repair_at_open = false;  // look first

    std::printf("%s:\n", base.c_str());
    Problems problems;
    if (!CheckHeader(base, repair, &problems)) return 2;
    // Header problems without --repair end the check here with exit 1, before the library is asked
    // to open the base.
    if (problems.count && !repair) return 1;  // the base does not open as it is
    AreaHandle* area = MsgOpenArea(base.c_str(), AREA_OPEN, TYPE_SQUISH);
    if (!area) {
        std::printf("cannot open the base (error %d)\n", _fenrixerr);
        return 2;
    }
    if (!FileLock(area) || !LoadHeader(area)) {
        std::printf("the base is locked by another program or unreadable (error %d)\n", _fenrixerr);
        area->operations->AreaClose(area);
        return 2;
    }
    Walk(area, &problems);
    RepairReport r;
    // This first Rebuild call's report is only printed as what a repair would do; the call with
    // true below is the one whose result main counts as the repair.
    if (!Rebuild(area, false, &r, true)) {
        std::printf("the frames cannot be read (error %d)\n", _fenrixerr);
        area->operations->AreaClose(area);
        return 2;
    }
    // Counts of restored, freed, dropped or renumbered messages are printed but do not by
    // themselves mark a change; only these five fields do.
    const bool changes =
        r.links_fixed || r.index_changed || r.header_changed || r.trimmed || r.salvaged;
    std::printf("  %u frames, %u messages\n", r.frames, r.messages);
    if (changes) {
        std::printf(
            "  a repair would: fix %u frame headers, give %u replaced messages back, free %u "
            "frames, "
            "drop %u index records, give %u messages new ids, turn %u damaged stretches into free "
            "space%s%s%s\n",
            r.links_fixed, r.restored, r.freed, r.dropped, r.new_ids, r.salvaged,
            r.index_changed ? ", rewrite the index" : "",
            r.header_changed ? ", rewrite the header" : "",
            r.trimmed ? ", cut off damage at the end" : "");
    }
    // Exit 1 when Walk, the header check or the dry rebuild found anything.
    int rc = (problems.count || changes) ? 1 : 0;
    if (rc && repair) {
        // The three steps run in order and stop at the first failure, which makes the exit code 2.
        bool ok =
            StoreHeader(area, true) && Rebuild(area, true, &r, true) && StoreHeader(area, false);
        if (ok) {
            std::printf("  repaired: %u messages\n", r.messages);
            rc = 0;
        } else {
            std::printf("  repair failed (error %d)\n", _fenrixerr);
            rc = 2;
        }
    } else if (rc == 0) {
        std::printf("  sound\n");
    }
    // The lock taken before Walk is released before the area is closed.
    FileUnlock(area);
    area->operations->AreaClose(area);
    MsgCloseApi();
    return rc;
}
