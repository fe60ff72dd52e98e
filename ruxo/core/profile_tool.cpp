#include "core/profile_tool.h"

#include <cstring>

#include "core/profile.h"

namespace ruxo {
namespace {

const char kUsage[] =
    "usage: ruxo-prf FILE list [APP]\n"
    "       ruxo-prf FILE get APP KEY [--hex]\n"
    "       ruxo-prf FILE set APP KEY TEXT\n"
    "       ruxo-prf FILE sethex APP KEY HEXBYTES\n"
    "       ruxo-prf FILE delete APP [KEY]\n"
    "       ruxo-prf FILE dump\n";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Printable(const std::string& v) {
    // Text: printable bytes, then at most a closing NUL.
    size_t n = v.size();
    if (n > 0 && v[n - 1] == '\0') --n;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)v[i];
        if (c < 0x20 && c != '\t') return false;
    }
    return true;
}

}  // namespace

bool ParseHexBytes(const std::string& text, std::string* bytes) {
    bytes->clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == ',') {
            if (high >= 0) return false;  // half a byte before a separator
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            *bytes += char(high << 4 | d);
            high = -1;
        }
    }
    return high < 0;
}

std::string FormatHexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[(unsigned char)bytes[i] >> 4];
        out += digits[(unsigned char)bytes[i] & 15];
    }
    return out;
}

int RunProfileTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2) {
        err << kUsage;
        return kPrfToolUsage;
    }
    const std::string& file = args[0];
    const std::string& cmd = args[1];
    const size_t n = args.size();
    bool valid = (cmd == "list" && (n == 2 || n == 3)) || (cmd == "get" && (n == 4 || n == 5)) ||
                 (cmd == "set" && n == 5) || (cmd == "sethex" && n == 5) ||
                 (cmd == "delete" && (n == 3 || n == 4)) || (cmd == "dump" && n == 2);
    if (cmd == "get" && n == 5 && args[4] != "--hex") valid = false;
    if (!valid) {
        err << kUsage;
        return kPrfToolUsage;
    }
    std::string value;
    if (cmd == "sethex" && !ParseHexBytes(args[4], &value)) {
        err << "ruxo-prf: not hexadecimal bytes: " << args[4] << "\n";
        return kPrfToolUsage;
    }
    std::string error;
    HINI h = PrfOpenProfile(file, &error);
    if (!h) {
        err << "ruxo-prf: " << error << "\n";
        return kPrfToolFileError;
    }
    int rc = kPrfToolOk;
    if (cmd == "list" && n == 2) {
        for (const auto& app : PrfApplications(h)) out << app << "\n";
    } else if (cmd == "list") {
        auto keys = PrfKeys(h, args[2]);
        if (keys.empty()) {
            err << "ruxo-prf: no application \"" << args[2] << "\"\n";
            rc = kPrfToolNotFound;
        }
        for (const auto& key : keys) {
            PrfGet(h, args[2], key, &value);
            out << key << "\t" << value.size() << "\n";
        }
    } else if (cmd == "get") {
        if (!PrfGet(h, args[2], args[3], &value)) {
            err << "ruxo-prf: no key \"" << args[2] << "\"/\"" << args[3] << "\"\n";
            rc = kPrfToolNotFound;
        } else if (n == 5) {
            out << FormatHexBytes(value) << "\n";
        } else {
            out << value.substr(0, strnlen(value.data(), value.size())) << "\n";
        }
    } else if (cmd == "set" || cmd == "sethex") {
        if (cmd == "set") value = args[4] + '\0';
        Status written = Status::Error("value longer than 65535 bytes");
        if (value.size() <= kPrfMaxValue && !args[2].empty() && !args[3].empty())
            written = PrfWriteProfileData(h, args[2].c_str(), args[3].c_str(), value.data(),
                                          uint32_t(value.size()));
        else if (value.size() <= kPrfMaxValue)
            written = Status::Error("empty application or key name");
        if (!written) {
            err << "ruxo-prf: cannot write: " << written.message() << "\n";
            rc = kPrfToolFileError;
        }
    } else if (cmd == "delete") {
        bool exists = n == 3 ? !PrfKeys(h, args[2]).empty() : PrfGet(h, args[2], args[3], &value);
        if (!exists) {
            err << "ruxo-prf: nothing to delete\n";
            rc = kPrfToolNotFound;
        } else if (const Status deleted = PrfWriteProfileData(
                       h, args[2].c_str(), n == 4 ? args[3].c_str() : nullptr, nullptr, 0);
                   !deleted) {
            err << "ruxo-prf: cannot write: " << deleted.message() << "\n";
            rc = kPrfToolFileError;
        }
    } else if (cmd == "dump") {
        for (const auto& app : PrfApplications(h)) {
            out << "[" << app << "]\n";
            for (const auto& key : PrfKeys(h, app)) {
                PrfGet(h, app, key, &value);
                if (Printable(value) && !value.empty() && value.back() == '\0')
                    out << key << " = \"" << value.substr(0, value.size() - 1) << "\"\n";
                else
                    out << key << " = hex " << FormatHexBytes(value) << "\n";
            }
        }
    }
    if (const Status closed = PrfCloseProfile(h); !closed && rc == kPrfToolOk) {
        err << "ruxo-prf: " << closed.message() << "\n";
        rc = kPrfToolFileError;
    }
    return rc;
}

}  // namespace ruxo
