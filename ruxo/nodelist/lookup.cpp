#include "lookup.h"

#include <cstring>
#include <mutex>

#include "core/dos_path.h"
#include "core/net_address.h"
#include "core/threads.h"
#include "plain_nodelist.h"
#include "v7_writer.h"

namespace ruxo {

namespace {

std::mutex g_dirLock;
std::string g_plainIndexDir;
ThreadWord g_lookupThread;

std::string Field(const char* s, size_t n) { return std::string(s, strnlen(s, n)); }

}  // namespace

void SetPlainIndexDir(std::string dir) {
    std::lock_guard<std::mutex> lock(g_dirLock);
    g_plainIndexDir = std::move(dir);
}

std::string PlainIndexDir() {
    std::lock_guard<std::mutex> lock(g_dirLock);
    return g_plainIndexDir.empty() ? DefaultPlainIndexDir() : g_plainIndexDir;
}

NodelistFiles ResolveNodelist(const NodelistEntry& entry, const std::string& plainIndexDir) {
    NodelistFiles f;
    std::string dir = Field(entry.directory, sizeof entry.directory);
    std::string base = Field(entry.baseName, sizeof entry.baseName);
    std::string nameIndex = Field(entry.nameIndex, sizeof entry.nameIndex);
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
    if (IsPlainNodelistName(base)) {
        std::string posixDir = ResolvePath(dir);
        std::string list = FindPlainNodelist(posixDir, base);
        PlainIndex index;
        std::string error;
        if (list.empty()) {
            f.usable = false;
            f.problem = "Cannot find nodelist " + posixDir + base;
        } else if (!EnsurePlainIndex(list, plainIndexDir, &index, &error, nullptr,
                                     /*deferFlush=*/true)) {
            f.usable = false;
            f.problem = error;
        } else {
            f.addressIndex = index.addressIndex;
            f.nameIndex = index.nameIndex;
            f.data = index.data;
            f.pendingIndex = std::move(index.pending);
        }
        return f;
    }
    f.addressIndex.path = ResolvePath(dir + base + ".NDX");
    f.data.path = ResolvePath(dir + base + ".DAT");
    f.nameIndex.path = ResolvePath(dir + nameIndex);
    return f;
}

std::string SearchIndexForm(std::string_view text) { return IndexFormName(text); }

int SearchNodelist(const NodelistFiles& files, std::string_view text, NodeResultTable& table,
                   int start, const NodelistReport& report) {
    if (!files.usable) {
        if (report) report(files.problem);
        return start;
    }
    std::string form = SearchIndexForm(text);
    if (!form.empty() && form[0] >= '0' && form[0] <= '9') {
        int mode = 0;
        if (text.find("/*") != std::string_view::npos) mode = kMatchZoneNet | kMatchSkipPoints;
        if (text.find(".*") != std::string_view::npos) mode |= kMatchToNode;
        NetAddress a = ParseNetAddress(text);
        return FindByAddress(files.addressIndex, files.data, a, mode, table, start, report);
    }
    return FindByName(files.nameIndex, files.data, form, table, start, report);
}

int SearchNodelists(const std::vector<NodelistFiles>& lists, std::string_view text,
                    NodeResultTable& table, int start, const NodelistReport& report) {
    int slot = start;
    for (const NodelistFiles& f : lists) slot = SearchNodelist(f, text, table, slot, report);
    return slot;
}

std::vector<NodelistFiles> ConfiguredNodelists(const NodelistReport&) {
    std::vector<NodelistFiles> out;
    std::string dir = PlainIndexDir();
    for (const NodelistEntry& e : g_settings.nodelists) out.push_back(ResolveNodelist(e, dir));
    return out;
}

bool StartNodelistLookup(std::string text, NodelistReport report, std::function<void(int)> done) {
    if (text.size() > 35) text.resize(35);
    // A lookup that just reported its end may still be leaving its thread.
    WaitForThreadEnd(g_lookupThread, std::chrono::milliseconds(250));
    std::vector<NodelistEntry> entries = g_settings.nodelists;
    return StartThread("nodelist", ThreadSlot::NodelistLookup, kThreadStack, &g_lookupThread,
                       [text = std::move(text), report = std::move(report), done = std::move(done),
                        entries = std::move(entries)] {
                           std::vector<NodelistFiles> lists;
                           std::string dir = PlainIndexDir();
                           for (const NodelistEntry& e : entries)
                               lists.push_back(ResolveNodelist(e, dir));
                           int n = SearchNodelists(lists, text, SharedNodeResults(), 0, report);
                           if (done) done(n);
                       });
}

bool NodelistLookupRuns() { return ThreadRuns(g_lookupThread); }

std::optional<NodeEntry> FindNodeByAddress(const NetAddress& address, NodeResultTable& table,
                                           const NodelistReport& report) {
    for (const NodelistFiles& f : ConfiguredNodelists(report)) {
        if (!f.usable) continue;
        if (FindByAddress(f.addressIndex, f.data, address, 0, table, 0, report) > 0)
            return *table.At(0);
    }
    return std::nullopt;
}

}  // namespace ruxo
