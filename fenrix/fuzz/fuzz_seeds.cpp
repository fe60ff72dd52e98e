// Writes the seed inputs of sdm_fuzz and ctrl_fuzz: small *.MSG areas
// written by this library, packed into the fuzz input forms, and the
// bodies of their messages. Usage: fuzz_seeds <testdata dir>; it fills
// <dir>/sdm_seeds and <dir>/ctrl_seeds.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenrix32.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Die(const char* what) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", what);
    std::exit(1);
}

Bytes ReadFile(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Die(path.c_str());
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

void WriteFile(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0)
        Die(path.c_str());
}

struct Msg {
    const char* from;
    const char* to;
    const char* subject;
    NetAddress orig, dest;
    const char* ctrl;  // may be null
    const char* text;
};

// Writes the messages into a fresh area; an echo area also gets its
// high-water mark in message 1 when it is closed.
std::string WriteArea(const std::string& dir, bool echo, const std::vector<Msg>& msgs) {
    AreaHandle* a = MsgOpenArea(dir.c_str(), AREA_CREATE, TYPE_MSG | (echo ? TYPE_ECHO : 0));
    if (!a) Die("open area");
    const AreaOps& op = *a->operations;
    for (const Msg& m : msgs) {
        MessageHandle* h = op.MsgOpen(a, OPEN_CREATE, 0);
        if (!h) Die("create message");
        MessageHeader hd;
        std::memset(&hd, 0, sizeof hd);
        std::snprintf(hd.from, sizeof hd.from, "%s", m.from);
        std::snprintf(hd.to, sizeof hd.to, "%s", m.to);
        std::snprintf(hd.subject, sizeof hd.subject, "%s", m.subject);
        hd.origin = m.orig;
        hd.destination = m.dest;
        hd.written = hd.arrived = {static_cast<uint16_t>(17 | (12 << 5) | (46 << 9)),
                                   static_cast<uint16_t>((12 << 11) | (30 << 5))};
        int32_t clen = m.ctrl ? static_cast<int32_t>(std::strlen(m.ctrl) + 1) : 0;
        if (op.MsgWrite(h, 0, &hd, m.text, static_cast<uint32_t>(std::strlen(m.text) + 1), 0, clen,
                        m.ctrl) != 0)
            Die("write message");
        op.MsgClose(h);
    }
    if (echo) op.SetHwm(a, 2);
    if (op.AreaClose(a) != 0) Die("close area");
    return dir;
}

// The sdm_fuzz input of an area directory: every "<n>.msg" file with n
// below 64 as a record of form 0, then `extra` records appended.
Bytes PackArea(const std::string& dir, uint8_t flags, const Bytes& extra = {}) {
    Bytes in{flags};
    for (unsigned n = 1; n < 64; ++n) {
        std::string path = dir + "/" + std::to_string(n) + ".msg";
        if (access(path.c_str(), F_OK) != 0) continue;
        Bytes f = ReadFile(path);
        in.push_back(static_cast<uint8_t>(n));
        in.push_back(static_cast<uint8_t>(f.size() & 0xFF));
        in.push_back(static_cast<uint8_t>(f.size() >> 8));
        in.insert(in.end(), f.begin(), f.end());
    }
    in.insert(in.end(), extra.begin(), extra.end());
    return in;
}

// The ctrl_fuzz input: kludge name, the message's addresses, its body.
Bytes PackBody(const std::string& file, const char* name, const Msg& m) {
    Bytes f = ReadFile(file);
    Bytes in{static_cast<uint8_t>(std::strlen(name))};
    in.insert(in.end(), name, name + std::strlen(name));
    const uint16_t addr[8] = {m.orig.zone, m.orig.net, m.orig.node, m.orig.point,
                              m.dest.zone, m.dest.net, m.dest.node, m.dest.point};
    const uint8_t* ab = reinterpret_cast<const uint8_t*>(addr);
    in.insert(in.end(), ab, ab + sizeof addr);
    if (f.size() > 190) in.insert(in.end(), f.begin() + 190, f.end());
    return in;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Die("usage: fuzz_seeds <testdata dir>");
    const std::string out = argv[1];
    const std::string sdm = out + "/sdm_seeds", ctrl = out + "/ctrl_seeds";
    mkdir(sdm.c_str(), 0755);
    mkdir(ctrl.c_str(), 0755);
    char tmpl[] = "/tmp/fuzz_seeds_XXXXXX";
    if (!mkdtemp(tmpl)) Die("temp dir");
    const std::string tmp = tmpl;

    FenrixInit init{};
    init.default_zone = 2;
    if (MsgOpenApi(&init) != 0) Die("MsgOpenApi");

    const std::vector<Msg> net = {
        {"Anna Point",
         "Bert Boss",
         "Zones and points",
         {1, 240, 5, 7},
         {2, 5020, 1, 3},
         "\001MSGID: 1:240/5.7 1a2b3c4d\001PID: Ruxo 1.0",
         "Hello across zones.\r"},
        {"Bert Boss",
         "Anna Point",
         "Re: Zones and points",
         {2, 5020, 1, 0},
         {2, 240, 5, 7},
         "\001MSGID: 2:5020/1 1a2b3c4e\001REPLY: 1:240/5.7 1a2b3c4d",
         "Reply text.\r\r"},
        {"Sysop", "All", "", {2, 5020, 1, 0}, {2, 5020, 1, 0}, nullptr, ""},
    };
    const std::vector<Msg> echo = {
        {"Carla",
         "All",
         "Echo mail",
         {2, 5020, 9, 0},
         {2, 5020, 9, 0},
         "\001AREA:RUXO.TEST\001MSGID: 2:5020/9 00000001",
         "Echo text\r--- Ruxo\r"},
    };
    WriteArea(tmp + "/net", false, net);
    WriteArea(tmp + "/echo", true, echo);

    WriteFile(sdm + "/netmail", PackArea(tmp + "/net", 0));
    WriteFile(sdm + "/netmail_readonly", PackArea(tmp + "/net", 0x04));
    WriteFile(sdm + "/echo_hwm", PackArea(tmp + "/echo", 0x01));
    // Odd names beside the messages: "0.msg", "abc.msg", "007.msg", an
    // upper-case extension, the largest number and one past it, and a
    // directory named like a message; each but the directory holds a whole
    // message.
    const Bytes one = ReadFile(tmp + "/net/1.msg");
    Bytes odd;
    for (uint8_t sel : {0x80, 0x81, 0x82, 0x45, 0x86, 0x87, 0xC8}) {
        const bool dir = sel == 0xC8;
        odd.push_back(sel);
        odd.push_back(dir ? 0 : static_cast<uint8_t>(one.size() & 0xFF));
        odd.push_back(dir ? 0 : static_cast<uint8_t>(one.size() >> 8));
        if (!dir) odd.insert(odd.end(), one.begin(), one.end());
    }
    Bytes odd_area = PackArea(tmp + "/net", 0x02, odd);
    WriteFile(sdm + "/odd_names", odd_area);

    WriteFile(ctrl + "/netmail_intl", PackBody(tmp + "/net/1.msg", "INTL", net[0]));
    WriteFile(ctrl + "/reply_msgid", PackBody(tmp + "/net/2.msg", "MSGID", net[1]));
    WriteFile(ctrl + "/echo_area", PackBody(tmp + "/echo/2.msg", "AREA:", echo[0]));

    // Leave no temporary files behind.
    for (const char* sub : {"/net", "/echo"}) {
        std::string d = tmp + sub;
        if (DIR* dir = opendir(d.c_str())) {
            while (struct dirent* e = readdir(dir))
                if (e->d_name[0] != '.') unlinkat(dirfd(dir), e->d_name, 0);
            closedir(dir);
        }
        rmdir(d.c_str());
    }
    rmdir(tmp.c_str());
    return 0;
}
