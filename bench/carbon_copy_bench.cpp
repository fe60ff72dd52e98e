// Saving a netmail to a carbon-copy list of 200 members: the message and its
// 200 copies, through the whole save (control information, serials, the
// written mark, the recount, the area opened and closed once). Reference:
// the same 201 messages (same headers, bodies and control information)
// written through the library directly into a base of the same size, with
// the area opened and closed once and locked around the writes (as the save
// locks it around the copies). Both bases grow alike from iteration to
// iteration, and the two take turns in going first. The counter "x_direct"
// is the save's median time as a multiple of the direct writes' median; the
// goal is at most 1.5.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "compose/message_save.h"
#include "compose/msgid_serial.h"
#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/settings.h"
#include "testing/scratch_dir.h"

namespace {

using namespace ruxo;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 200;

// The benchmark's files, removed at exit.
std::string TempRoot() {
    static const ScratchDir dir("ruxo-cc");
    return dir.Str();
}

std::string Body() {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "A line of the message that goes to every member of the list.\n";
    return body + "\n--- Ruxo/32 1.13c3\n";
}

void BM_SaveWith200CarbonCopies(benchmark::State& state) {
    if (!BindFenrixFromProgramDirectory().ok() || InitFenrix(2) != 0) {
        state.SkipWithError("libfenrix32.so not found");
        return;
    }
    ResetSettings(&g_settings);
    ClearAreaTable();
    ClearAkaTable();
    AddAka("2:240/5.1");
    AreaRecord a{};
    CopyField(a.tag, sizeof a.tag, "NETMAIL");
    CopyField(a.base_path, sizeof a.base_path, TempRoot() + "/saved");
    a.type = TYPE_SQUISH;
    a.flags = KIND_NET;
    const std::size_t area = AppendArea(a);

    SaveRequest r;
    r.mode = ComposeMode::NewMessage;
    r.destination = area;
    r.fromName = "Erika Muster";
    r.toName = "[Everyone]";
    r.subject = "News for the list";
    r.fromAddress = {2, 240, 5, 1};
    r.attributes = 0x101;
    r.editorText = Body();
    r.carbonCopyList = true;
    for (int i = 0; i < kMembers; ++i) {
        CcMember m{};
        std::snprintf(m.name, sizeof m.name, "Member %d", i);
        m.address = {2, static_cast<std::uint16_t>(240 + i % 3), static_cast<std::uint16_t>(i), 0};
        r.carbonCopies.push_back(m);
    }
    r.serialDirectory = TempRoot() + "/";

    // What the save writes, prepared once for the direct writes.
    const std::string body = StoredBody(r.editorText, TextSet::Cp437);
    std::vector<MessageHeader> headers(kMembers + 1);
    std::vector<std::string> controls(kMembers + 1);
    for (int i = 0; i <= kMembers; ++i) {
        MessageHeader& h = headers[static_cast<std::size_t>(i)];
        std::strcpy(h.from, "Erika Muster");
        std::strcpy(h.subject, "News for the list");
        h.origin = r.fromAddress;
        h.attributes = i == 0 ? 0x109 : 0x181;
        if (i == 0) {
            std::strcpy(h.to, "[Everyone]");
        } else {
            std::memcpy(h.to, r.carbonCopies[i - 1].name, sizeof h.to);
            h.destination = r.carbonCopies[i - 1].address;
        }
        controls[static_cast<std::size_t>(i)] =
            BuildControlInfo(false, r.fromAddress, 0x6b000000u + i, "", TextSet::Cp437);
    }
    const std::string direct = TempRoot() + "/direct";

    auto writeDirect = [&] {
        AreaHandle* h = OpenArea(direct.c_str(), AREA_OPEN_OR_CREATE, TYPE_SQUISH);
        AreaLock(h);
        for (int i = 0; i <= kMembers; ++i) {
            MessageHandle* msg = MsgOpen(h, OPEN_CREATE, 0);
            const auto len = static_cast<std::uint32_t>(body.size() + 1);
            const std::string& ctrl = controls[static_cast<std::size_t>(i)];
            MsgWrite(msg, 0, &headers[static_cast<std::size_t>(i)], body.c_str(), len, len,
                     static_cast<std::int32_t>(ctrl.size() + 1), ctrl.c_str());
            MsgClose(msg);
        }
        AreaUnlock(h);
        AreaClose(h);
    };
    // The two sides take turns in going first, so that neither always
    // meets the caches and the file system as the other left them.
    // The machine is shared: each side's median over the iterations is
    // compared, which one slow iteration does not move.
    std::vector<double> tSave, tDirect;
    bool saveFirst = true;
    for (auto _ : state) {
        r.now = std::time(nullptr);
        SaveOutcome out;
        for (int side = 0; side < 2; ++side) {
            const bool save = (side == 0) == saveFirst;
            auto t0 = Clock::now();
            if (save)
                out = SaveMessage(r);
            else
                writeDirect();
            const double t = std::chrono::duration<double>(Clock::now() - t0).count();
            (save ? tSave : tDirect).push_back(t);
        }
        saveFirst = !saveFirst;
        if (!out.ok() || out.written != kMembers + 1) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double save = median(tSave), directWrites = median(tDirect);
    state.counters["x_direct"] = directWrites > 0 ? save / directWrites : 0;
    state.counters["ms_save"] = save * 1e3;
    state.counters["ms_direct"] = directWrites * 1e3;
}
BENCHMARK(BM_SaveWith200CarbonCopies)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
