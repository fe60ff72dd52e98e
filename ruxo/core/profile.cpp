#include "core/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/atomic_file.h"
#include "core/little_endian.h"

namespace ruxo {

namespace {

// Identity of the file as last read or written, to notice other writers.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long mtimeNsec = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) {
    return FileId{
        true, st.st_dev, st.st_ino, st.st_size, (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// One write not yet on disk: kept so it can be replayed onto what another
// program wrote in the meantime.
struct PendingOp {
    std::string app;
    bool hasKey = false;
    std::string key;
    bool hasValue = false;
    std::string value;
};

}  // namespace

struct Profile {
    std::string path;
    std::mutex mu;
    std::vector<PrfAppData> apps;
    int hold = 0;
    bool dirty = false;
    std::vector<PendingOp> pending;
    FileId id;
};

namespace {

constexpr uint32_t kMagic = 0xFFFFFFFFu;
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kAppSize = 20;
constexpr uint32_t kKeySize = 24;

bool Fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

// Reads a NUL-terminated name of `len` bytes at `off`, inside [20, limit).
bool ReadName(const std::string& img, uint32_t limit, uint32_t off, uint16_t len, uint16_t len2,
              const char* what, std::string* out, std::string* reason) {
    if (len != len2) return Fail(reason, std::string(what) + " name lengths disagree");
    if (len == 0) return Fail(reason, std::string(what) + " name has length 0");
    if (off < kHeaderSize || uint64_t(off) + len > limit)
        return Fail(reason, std::string(what) + " name lies outside the file");
    if (img[off + len - 1] != '\0') return Fail(reason, std::string(what) + " name lacks its NUL");
    out->assign(img.data() + off, strnlen(img.data() + off, len));
    return true;
}

std::vector<PrfAppData>::iterator FindApp(std::vector<PrfAppData>& apps, const char* name) {
    for (auto it = apps.begin(); it != apps.end(); ++it)
        if (it->name == name) return it;
    return apps.end();
}

std::vector<PrfKeyData>::iterator FindKey(PrfAppData& app, const char* name) {
    for (auto it = app.keys.begin(); it != app.keys.end(); ++it)
        if (it->name == name) return it;
    return app.keys.end();
}

void ApplyOp(std::vector<PrfAppData>& apps, const PendingOp& op);
bool ReadImage(const std::string& path, std::string* image, FileId* id, std::string* error);

// When another program changed the file since it was last read or written,
// takes its contents and replays the writes not yet on disk. A file that is
// now damaged or unreadable is ignored: memory stays as it was.
void Refresh(Profile* p) {
    struct stat st;
    FileId now;
    if (::stat(p->path.c_str(), &st) == 0) now = IdOf(st);
    if (now == p->id) return;
    // A file that vanished is written anew, whole, from memory at the next write.
    if (!now.exists) return;
    std::vector<PrfAppData> apps;
    std::string image, error, reason;
    FileId readId;
    if (!ReadImage(p->path, &image, &readId, &error) || !PrfParse(image, &apps, &reason)) return;
    now = readId;
    for (const auto& op : p->pending) ApplyOp(apps, op);
    p->apps = std::move(apps);
    p->id = now;
}

// Writes the profile now unless writes are held. Caller holds the mutex.
Status Flush(Profile* p) {
    if (p->hold > 0 || !p->dirty) return Status::Ok();
    Refresh(p);
    std::string image = PrfSerialize(p->apps);
    struct stat written;
    if (Status st = ReplaceFileAtomically(p->path, image, &written); !st) return st;
    p->id = IdOf(written);
    p->pending.clear();
    p->dirty = false;
    return Status::Ok();
}

std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += n;
        out += '\0';
    }
    out += '\0';
    return out;
}

// The value a query returns: a key's bytes or a list of names.
bool Lookup(Profile* p, const char* app, const char* key, std::string* value) {
    Refresh(p);
    if (!app) {
        std::vector<std::string> names;
        for (const auto& a : p->apps) names.push_back(a.name);
        *value = NameList(names);
        return true;
    }
    auto a = FindApp(p->apps, app);
    if (a == p->apps.end()) return false;
    if (!key) {
        std::vector<std::string> names;
        for (const auto& k : a->keys) names.push_back(k.name);
        *value = NameList(names);
        return true;
    }
    auto k = FindKey(*a, key);
    if (k == a->keys.end()) return false;
    *value = k->value;
    return true;
}

void ApplyOp(std::vector<PrfAppData>& apps, const PendingOp& op) {
    auto a = FindApp(apps, op.app.c_str());
    if (!op.hasKey) {
        if (a != apps.end()) apps.erase(a);
    } else if (!op.hasValue) {
        if (a == apps.end()) return;
        auto k = FindKey(*a, op.key.c_str());
        if (k == a->keys.end()) return;
        a->keys.erase(k);
        if (a->keys.empty()) apps.erase(a);
    } else {
        if (a == apps.end()) {
            apps.push_back(PrfAppData{op.app, {}});
            a = apps.end() - 1;
        }
        auto k = FindKey(*a, op.key.c_str());
        if (k == a->keys.end())
            a->keys.push_back(PrfKeyData{op.key, op.value});
        else
            k->value = op.value;
    }
}

// Reads the whole file. A missing file is an empty image.
bool ReadImage(const std::string& path, std::string* image, FileId* id, std::string* error) {
    image->clear();
    *id = FileId{};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = path + ": cannot open the profile: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = path + ": not a regular file";
        return false;
    }
    *id = IdOf(st);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = path + ": cannot read the profile: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        image->append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

}  // namespace

std::string PrfSerialize(const std::vector<PrfAppData>& apps) {
    std::string out;
    out.reserve(4096);
    AppendLe32(out, kMagic);
    AppendLe32(out, 0);  // first application, patched below
    AppendLe32(out, 0);  // file length, patched below
    AppendLe32(out, 0);
    AppendLe32(out, 0);
    size_t prevAppNext = 4;  // where the offset of the next application goes
    for (const auto& app : apps) {
        uint32_t appOff = uint32_t(out.size());
        PutLe32(&out[prevAppNext], appOff);
        uint16_t nameLen = uint16_t(app.name.size() + 1);
        AppendLe32(out, 0);  // next application
        AppendLe32(out, 0);  // first key
        AppendLe32(out, 0);
        AppendLe16(out, nameLen);
        AppendLe16(out, nameLen);
        AppendLe32(out, appOff + kAppSize);
        out.append(app.name);
        out += '\0';
        size_t prevKeyNext = appOff + 4;
        for (const auto& key : app.keys) {
            uint32_t keyOff = uint32_t(out.size());
            PutLe32(&out[prevKeyNext], keyOff);
            uint16_t keyLen = uint16_t(key.name.size() + 1);
            uint16_t valLen = uint16_t(key.value.size());
            AppendLe32(out, 0);  // next key
            AppendLe32(out, 0);
            AppendLe16(out, keyLen);
            AppendLe16(out, keyLen);
            AppendLe32(out, keyOff + kKeySize);
            AppendLe16(out, valLen);
            AppendLe16(out, valLen);
            AppendLe32(out, keyOff + kKeySize + keyLen);
            out.append(key.name);
            out += '\0';
            out.append(key.value);
            prevKeyNext = keyOff;
        }
        prevAppNext = appOff;
    }
    PutLe32(&out[8], uint32_t(out.size()));
    return out;
}

bool PrfParse(const std::string& img, std::vector<PrfAppData>* apps, std::string* reason) {
    apps->clear();
    if (img.empty()) return true;  // an empty file is an empty profile
    if (img.size() < kHeaderSize) return Fail(reason, "truncated header");
    if (GetLe32(img, 0) != kMagic) return Fail(reason, "not a profile (bad signature)");
    uint32_t limit = GetLe32(img, 8);
    if (limit < kHeaderSize) return Fail(reason, "file length in the header is too small");
    if (limit > img.size()) return Fail(reason, "file is shorter than its header says (truncated)");
    std::unordered_set<uint32_t> seen;
    uint32_t appOff = GetLe32(img, 4);
    while (appOff != 0) {
        if (appOff < kHeaderSize || uint64_t(appOff) + kAppSize > limit)
            return Fail(reason, "application record lies outside the file");
        if (!seen.insert(appOff).second) return Fail(reason, "loop in the application chain");
        PrfAppData app;
        if (!ReadName(img, limit, GetLe32(img, appOff + 16), GetLe16(img, appOff + 12),
                      GetLe16(img, appOff + 14), "application", &app.name, reason))
            return false;
        // Names of the keys taken so far, so that a profile of thousands of keys
        // is read in linear time.
        std::unordered_set<std::string> keyNames;
        uint32_t keyOff = GetLe32(img, appOff + 4);
        while (keyOff != 0) {
            if (keyOff < kHeaderSize || uint64_t(keyOff) + kKeySize > limit)
                return Fail(reason, "key record of \"" + app.name + "\" lies outside the file");
            if (!seen.insert(keyOff).second)
                return Fail(reason, "loop in the key chain of \"" + app.name + "\"");
            PrfKeyData key;
            if (!ReadName(img, limit, GetLe32(img, keyOff + 12), GetLe16(img, keyOff + 8),
                          GetLe16(img, keyOff + 10), "key", &key.name, reason))
                return false;
            uint16_t valLen = GetLe16(img, keyOff + 16);
            if (valLen != GetLe16(img, keyOff + 18))
                return Fail(reason,
                            "value lengths of \"" + app.name + "\"/\"" + key.name + "\" disagree");
            uint32_t valOff = GetLe32(img, keyOff + 20);
            if (valLen > 0) {
                if (valOff < kHeaderSize || uint64_t(valOff) + valLen > limit)
                    return Fail(reason, "value of \"" + app.name + "\"/\"" + key.name +
                                            "\" lies outside the file");
                key.value.assign(img.data() + valOff, valLen);
            }
            // A key met twice keeps its first value.
            if (keyNames.insert(key.name).second) app.keys.push_back(std::move(key));
            keyOff = GetLe32(img, keyOff);
        }
        // An application met twice has its keys merged.
        auto existing = FindApp(*apps, app.name.c_str());
        if (existing == apps->end()) {
            apps->push_back(std::move(app));
        } else {
            for (auto& k : app.keys)
                if (FindKey(*existing, k.name.c_str()) == existing->keys.end())
                    existing->keys.push_back(std::move(k));
        }
        appOff = GetLe32(img, appOff);
    }
    return true;
}

HINI PrfOpenProfile(const std::string& path, std::string* error) {
    std::string image;
    FileId id;
    std::string why;
    if (!ReadImage(path, &image, &id, &why)) {
        if (error) *error = why;
        return nullptr;
    }
    auto* p = new Profile;
    p->path = path;
    p->id = id;
    std::string reason;
    if (!PrfParse(image, &p->apps, &reason)) {
        delete p;
        if (error) *error = path + ": damaged profile: " + reason;
        return nullptr;
    }
    return p;
}

Status PrfCloseProfile(HINI h) {
    if (!h) return Status::Error("no profile");
    Status ok;
    {
        std::lock_guard<std::mutex> lock(h->mu);
        h->hold = 0;
        ok = Flush(h);
    }
    delete h;
    return ok;
}

const std::string& PrfPath(HINI h) {
    static const std::string empty;
    return h ? h->path : empty;
}

bool PrfQueryProfileData(HINI h, const char* app, const char* key, void* buf, uint32_t* size) {
    if (!h || !size) return false;
    std::string value;
    {
        std::lock_guard<std::mutex> lock(h->mu);
        if (!Lookup(h, app, key, &value)) return false;
    }
    uint32_t n = uint32_t(std::min<size_t>(*size, value.size()));
    if (n > 0) {
        if (!buf) return false;
        std::memcpy(buf, value.data(), n);
    }
    *size = n;
    return true;
}

bool PrfQueryProfileSize(HINI h, const char* app, const char* key, uint32_t* size) {
    if (!h || !size) return false;
    std::string value;
    std::lock_guard<std::mutex> lock(h->mu);
    if (!Lookup(h, app, key, &value)) return false;
    *size = uint32_t(value.size());
    return true;
}

uint32_t PrfQueryProfileString(HINI h, const char* app, const char* key, const char* def, char* buf,
                               uint32_t bufSize) {
    if (!buf || bufSize == 0) return 0;
    std::string value;
    bool found = false;
    if (h && app && key) {
        std::lock_guard<std::mutex> lock(h->mu);
        found = Lookup(h, app, key, &value);
    }
    if (!found) value = def ? def : "";
    size_t len = strnlen(value.data(), value.size());
    if (len > bufSize - 1) len = bufSize - 1;
    std::memcpy(buf, value.data(), len);
    buf[len] = '\0';
    return uint32_t(len + 1);
}

Status PrfWriteProfileData(HINI h, const char* app, const char* key, const void* data,
                           uint32_t size) {
    if (!h) return Status::Error("no profile");
    if (!app || !*app) return Status::Error(h->path + ": no application name");
    if (data && size > kPrfMaxValue) {
        return Status::Error(h->path + ": value of \"" + app + "\"/\"" + (key ? key : "") +
                             "\" is longer than 65535 bytes");
    }
    if (std::strlen(app) >= 0xFFFF || (key && std::strlen(key) >= 0xFFFF))
        return Status::Error(h->path + ": name longer than 65534 bytes");
    if (key && !*key && data) return Status::Error(h->path + ": empty key name");
    PendingOp op;
    op.app = app;
    op.hasKey = key != nullptr;
    if (key) op.key = key;
    op.hasValue = data != nullptr;
    if (data) op.value.assign(static_cast<const char*>(data), size);
    std::lock_guard<std::mutex> lock(h->mu);
    Refresh(h);
    ApplyOp(h->apps, op);
    h->pending.push_back(std::move(op));
    h->dirty = true;
    return Flush(h);
}

Status PrfWriteProfileString(HINI h, const char* app, const char* key, const char* str) {
    return PrfWriteProfileData(h, app, key, str, str ? uint32_t(std::strlen(str) + 1) : 0);
}

std::vector<std::string> PrfApplications(HINI h) {
    std::vector<std::string> out;
    if (!h) return out;
    std::lock_guard<std::mutex> lock(h->mu);
    Refresh(h);
    for (const auto& a : h->apps) out.push_back(a.name);
    return out;
}

std::vector<std::string> PrfKeys(HINI h, const std::string& app) {
    std::vector<std::string> out;
    if (!h) return out;
    std::lock_guard<std::mutex> lock(h->mu);
    Refresh(h);
    auto a = FindApp(h->apps, app.c_str());
    if (a != h->apps.end())
        for (const auto& k : a->keys) out.push_back(k.name);
    return out;
}

bool PrfGet(HINI h, const std::string& app, const std::string& key, std::string* value) {
    if (!h) return false;
    std::lock_guard<std::mutex> lock(h->mu);
    return Lookup(h, app.c_str(), key.c_str(), value);
}

Status PrfHoldWrites(HINI h, bool hold) {
    if (!h) return Status::Ok();
    std::lock_guard<std::mutex> lock(h->mu);
    if (hold) {
        ++h->hold;
    } else if (h->hold > 0 && --h->hold == 0) {
        return Flush(h);
    }
    return Status::Ok();
}

void PrfFailNextWriteAfter(long bytes) { FailNextReplacementAfter(bytes); }

}  // namespace ruxo
