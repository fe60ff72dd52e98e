// Test support for the nodelist: sample networks of any size, compiled
// (Version 7) nodelist files written from a list of nodes with B-trees of
// one or several levels, and plain-text nodelists of the same nodes.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "nodelist/node_entry.h"
#include "nodelist/v7_writer.h"

namespace ruxo::test {

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Writes dir/<base>.NDX, dir/<base>.DAT and dir/<nameIndex>.
inline V7Image WriteV7Nodelist(const std::filesystem::path& dir, const std::string& base,
                               const std::string& nameIndex, const std::vector<NodeSource>& nodes,
                               const V7Options& options = {}) {
    V7Image img = BuildV7(nodes, options);
    WriteBytes(dir / (base + ".NDX"), img.addressIndex);
    WriteBytes(dir / (base + ".DAT"), img.data);
    WriteBytes(dir / nameIndex, img.nameIndex);
    return img;
}

// A nodelist table entry of the settings.
inline NodelistEntry MakeNodelistEntry(const std::string& dir, const std::string& base,
                                       const std::string& nameIndex,
                                       const std::string& description = "test") {
    NodelistEntry e{};
    std::snprintf(e.directory, sizeof e.directory, "%s/", dir.c_str());
    std::snprintf(e.baseName, sizeof e.baseName, "%s", base.c_str());
    std::snprintf(e.nameIndex, sizeof e.nameIndex, "%s", nameIndex.c_str());
    std::snprintf(e.description, sizeof e.description, "%s", description.c_str());
    return e;
}

inline NodeSource Node(uint16_t zone, uint16_t net, uint16_t node, uint16_t point,
                       const std::string& sysop, uint16_t flags = 0) {
    NodeSource n;
    n.zone = zone;
    n.net = net;
    n.node = node;
    n.point = point;
    n.sysopName = sysop;
    n.nodeFlags = uint16_t(flags | (point ? kNodePoint : 0));
    n.boardName = "BBS OF " + sysop;
    n.city = "TOWN " + std::to_string(net);
    n.phone = "49-" + std::to_string(net) + "-" + std::to_string(node);
    n.baudByte = 96;  // 28800
    return n;
}

// A network of about `count` entries: zones with their zone entry, nets with
// their host, hubs every 20 nodes, nodes, and two points behind every 50th
// node. Sysop names repeat (a pool of first and last names), so names are
// shared between nodes and some last names begin with others.
inline std::vector<NodeSource> SampleNetwork(size_t count, unsigned seed = 1) {
    static const char* first[] = {"Joe",  "Jo",   "Anna", "Bert", "Carl", "Dora", "Emil", "Fritz",
                                  "Gina", "Hans", "Ida",  "Jan",  "Karl", "Lena", "Max",  "Nora"};
    static const char* last[] = {"Smith",   "Smithson", "Miller", "Mill",    "Meyer",   "Schulz",
                                 "Becker",  "Hoffmann", "Koch",   "Richter", "Klein",   "Wolf",
                                 "Neumann", "Schwarz",  "Braun",  "Zimmer",  "Krueger", "Hartmann"};
    std::vector<NodeSource> out;
    unsigned r = seed;
    auto next = [&] {
        r = r * 1103515245u + 12345u;
        return (r >> 16) & 0x7FFF;
    };
    auto name = [&] {
        return std::string(first[next() % 16]) + " " + std::string(last[next() % 18]);
    };
    std::vector<NodeSource> points;
    for (uint16_t zone = 1; out.size() + points.size() < count; ++zone) {
        out.push_back(Node(zone, zone, 0, 0, name(), kNodeZone));
        for (uint16_t net = uint16_t(zone * 100);
             net < zone * 100 + 60 && out.size() + points.size() < count; ++net) {
            NodeSource host = Node(zone, net, 0, 0, name(), kNodeHost);
            out.push_back(host);
            uint16_t hub = 0;
            for (uint16_t node = 1; node <= 400 && out.size() + points.size() < count; ++node) {
                bool isHub = node % 20 == 1;
                if (isHub) hub = node;
                NodeSource n = Node(zone, net, node, 0, name(), isHub ? kNodeHub : 0);
                n.hub = hub;
                out.push_back(n);
                if (node % 50 == 0) {
                    points.push_back(Node(zone, net, node, 1, name()));
                    points.push_back(Node(zone, net, node, 2, name()));
                }
            }
        }
    }
    out.insert(out.end(), points.begin(), points.end());
    return out;
}

// The nodes as a plain-text nodelist: keyword lines in list order (zone,
// host, hub and plain node lines, whose zone and net must follow the lines
// before them), then the points under "Boss" lines. Blanks in texts become
// underscores.
inline std::string PlainNodelistText(const std::vector<NodeSource>& nodes) {
    auto text = [](std::string s) {
        for (char& c : s)
            if (c == ' ') c = '_';
        return s;
    };
    auto rest = [&](const NodeSource& n) {
        std::string s = "," + text(n.boardName) + "," + text(n.city) + "," + text(n.sysopName) +
                        "," + n.phone + "," + std::to_string(unsigned(n.baudByte) * 300);
        if (n.nodeFlags & kNodeCm) s += ",CM";
        s += ",XA\r\n";
        return s;
    };
    std::string out = ";A Sample nodelist\r\n;\r\n";
    for (const NodeSource& n : nodes) {
        if (n.nodeFlags & kNodePoint) continue;
        if (n.nodeFlags & kNodeZone)
            out += "Zone," + std::to_string(n.zone);
        else if (n.nodeFlags & kNodeRegion)
            out += "Region," + std::to_string(n.net);
        else if (n.nodeFlags & kNodeHost)
            out += "Host," + std::to_string(n.net);
        else if (n.nodeFlags & kNodeHub)
            out += "Hub," + std::to_string(n.node);
        else
            out += "," + std::to_string(n.node);
        out += rest(n);
    }
    std::string boss;
    for (const NodeSource& n : nodes) {
        if (!(n.nodeFlags & kNodePoint)) continue;
        std::string b =
            std::to_string(n.zone) + ":" + std::to_string(n.net) + "/" + std::to_string(n.node);
        if (b != boss) out += "Boss," + b + "\r\n";
        boss = b;
        out += "Point," + std::to_string(n.point) + rest(n);
    }
    out += "\x1A";
    return out;
}

}  // namespace ruxo::test
