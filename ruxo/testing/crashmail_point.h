// A point set up for Debian's tosser crashmail, run as a black box by the
// tests: its prefs file in a scratch directory (inbound, outbound, temporary
// and bad-area directories beside it) and the packets it leaves in the
// outbound.
#pragma once

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/packet_reader.h"

namespace ruxo::test {

inline constexpr const char* kCrashmail = "/usr/bin/crashmail";

// Writes <dir>/crashmail.prefs for the point 2:240/5.1 whose boss 2:240/1
// gets everything, with `areas` (AREA/NETMAIL lines) added; its path.
inline std::string WriteCrashmailPrefs(const std::string& dir, const std::string& areas) {
    for (const char* d : {"outbound", "inbound", "tmp", "bad"})
        std::filesystem::create_directories(dir + "/" + d);
    const std::string prefs = dir + "/crashmail.prefs";
    std::ofstream(prefs) << "SYSOP \"Erika Muster\"\n"
                         << "LOGFILE \"" << dir << "/crashmail.log\"\n"
                         << "LOGLEVEL 6\n"
                         << "DUPEFILE \"" << dir << "/dupes\" 200\n"
                         << "DEFAULTZONE 2\n"
                         << "INBOUND \"" << dir << "/inbound\"\n"
                         << "OUTBOUND \"" << dir << "/outbound\"\n"
                         << "TEMPDIR \"" << dir << "/tmp\"\n"
                         << "CREATEPKTDIR \"" << dir << "/tmp\"\n"
                         << "PACKETDIR \"" << dir << "/outbound\"\n"
                         << "AKA 2:240/5.1\n"
                         << "DOMAIN \"FidoNet\"\n"
                         << "NODE 2:240/1.0 \"\" \"\" PACKNETMAIL\n"
                         << "ROUTE \"*:*/*.*\" \"2:240/1.0\" 2:240/5.1\n"
                         << "AREA \"BAD\" 2:240/5.1 MSG \"" << dir << "/bad\"\n"
                         << areas;
    return prefs;
}

// The messages of every packet in <dir>/outbound (flow files skipped), and
// in `errors` what any packet broke.
inline std::vector<PacketMessage> OutboundPackets(const std::string& dir,
                                                  std::vector<std::string>* errors) {
    std::vector<PacketMessage> messages;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "/outbound")) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name.size() < 4 ||
            strcasecmp(name.c_str() + name.size() - 4, ".pkt") != 0)
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        Packet packet = ParsePacket(
            std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        if (!packet.error.empty()) errors->push_back(e.path().string() + ": " + packet.error);
        for (PacketMessage& m : packet.messages) messages.push_back(std::move(m));
    }
    return messages;
}

}  // namespace ruxo::test
