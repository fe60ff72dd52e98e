#include "core/crashmail_cfg.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "core/area_record.h"
#include "core/fixed_field.h"
#include "core/net_address.h"
#include "core/squish_cfg.h"

namespace ruxo {
namespace {

// A prefs file is a few kilobytes; anything this large is not one.
constexpr std::uint64_t kMaxPrefsBytes = std::uint64_t{64} << 20;

bool Is(const std::string& word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != keyword[i]) return false;
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "zone:net/node[.point][@domain]" with every number in 16 bits.
std::optional<NetAddress> FullAddress(const std::string& text) {
    std::uint32_t part[4] = {0, 0, 0, 0};
    const char stops[] = {':', '/', '.', '@'};
    std::size_t at = 0;
    int field = 0;
    for (; field < 4; ++field) {
        const std::size_t start = at;
        std::uint32_t n = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            n = n * 10 + static_cast<std::uint32_t>(text[at] - '0');
            if (n > 0xFFFF) return std::nullopt;
            ++at;
        }
        if (at == start) return std::nullopt;
        part[field] = n;
        if (at == text.size() || text[at] == '@') break;
        if (field == 3 || text[at] != stops[field]) return std::nullopt;
        ++at;
    }
    if (field < 2) return std::nullopt;  // zone, net and node are needed
    NetAddress a{};
    a.zone = static_cast<std::uint16_t>(part[0]);
    a.net = static_cast<std::uint16_t>(part[1]);
    a.node = static_cast<std::uint16_t>(part[2]);
    a.point = static_cast<std::uint16_t>(part[3]);
    return a;
}

struct PendingArea {
    AreaRecord record{};
    NetAddress aka{};
    bool confirmed = true;
};

}  // namespace

bool SplitCrashmailLine(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i == n) break;
        std::string word;
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) return false;
            word = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        words->push_back(std::move(word));
    }
    return true;
}

Status ParseCrashmailCfg(const std::string& path, CrashmailLoad* out) {
    *out = CrashmailLoad{};
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return Status::Error(path + ": the file does not exist");
    if (!S_ISREG(st.st_mode)) return Status::Error(path + ": not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPrefsBytes)
        return Status::Error(path + ": too large for a configuration file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::Error(path + ": the file cannot be read");

    std::vector<PendingArea> areas;
    long last = -1;  // the area the following lines belong to
    std::vector<std::string> words;
    std::string line;
    int number = 0;
    const auto problem = [&](const std::string& why) {
        out->problems.push_back(path + ", line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > kConfigLineMax) line.resize(kConfigLineMax);
        if (const std::size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';') continue;
        if (!SplitCrashmailLine(line, &words)) {
            problem("a quote is not closed");
            continue;
        }
        if (words.empty()) continue;
        const std::string& key = words[0];
        if (Is(key, "SYSOP")) {
            if (words.size() > 1) out->sysop = words[1];
        } else if (Is(key, "AKA")) {
            std::optional<NetAddress> a = words.size() > 1 ? FullAddress(words[1]) : std::nullopt;
            if (!a)
                problem("AKA needs an address zone:net/node.point");
            else if (AddAkaAddress(*a) < 0)
                problem("too many addresses");
        } else if (Is(key, "AREA") || Is(key, "NETMAIL") || Is(key, "LOCALAREA") ||
                   Is(key, "BADAREA")) {
            last = -1;
            if (words.size() < 3) {
                problem(Upper(key) + " needs a tag and an address");
                continue;
            }
            const std::string tag = Upper(words[1]);
            std::optional<NetAddress> aka = FullAddress(words[2]);
            if (!aka) {
                problem("\"" + words[2] + "\" is not an address zone:net/node.point");
                continue;
            }
            if (words.size() < 4) continue;              // pass-through: no base to read
            if (tag.rfind("DEFAULT", 0) == 0) continue;  // template for new areas
            std::uint8_t format = 0;
            if (Is(words[3], "JAM"))
                format = TYPE_JAM;
            else if (Is(words[3], "MSG"))
                format = TYPE_MSG;
            if (format == 0) {
                problem("message base format \"" + words[3] + "\" is not JAM or MSG");
                continue;
            }
            if (words.size() < 5 || words[4].empty()) {
                problem("area " + tag + " names no path");
                continue;
            }
            if (tag.empty() || tag.size() >= kAreaTagSize || words[4].size() >= kAreaPathSize) {
                problem("tag or path of area " + tag + " too long");
                continue;
            }
            PendingArea p;
            std::uint32_t kind = KIND_ECHO;
            std::uint8_t echo = TYPE_ECHO;
            if (Is(key, "NETMAIL")) {
                kind = KIND_NET;
                echo = 0;
            } else if (Is(key, "LOCALAREA")) {
                kind = KIND_LOCAL;
            } else if (Is(key, "BADAREA") || tag == "BAD") {
                kind = KIND_BAD;
                echo = 0;
            }
            CopyField(p.record.tag, sizeof p.record.tag, tag);
            CopyField(p.record.description, sizeof p.record.description, words[1]);
            CopyField(p.record.base_path, sizeof p.record.base_path, words[4]);
            p.record.type = static_cast<std::uint8_t>(format | echo);
            p.record.flags = kind | CHARSET_IBMPC;
            p.aka = *aka;
            areas.push_back(p);
            last = static_cast<long>(areas.size()) - 1;
        } else if (Is(key, "DESCRIPTION")) {
            if (last >= 0 && words.size() > 1) {
                AreaRecord& r = areas[static_cast<std::size_t>(last)].record;
                CopyField(r.description, sizeof r.description, words[1]);
            }
        } else if (Is(key, "UNCONFIRMED")) {
            if (last >= 0) areas[static_cast<std::size_t>(last)].confirmed = false;
        }
        // Every other keyword is the tosser's own business.
    }
    for (PendingArea& p : areas) {
        if (!p.confirmed) continue;
        const int index = AddAkaAddress(p.aka);
        p.record.aka_index = static_cast<std::uint16_t>(index > 0 ? index : 0);
        AppendArea(p.record);
        ++out->areas;
    }
    return Status::Ok();
}

}  // namespace ruxo
