#include "search_index/search_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "access/area_access.h"
#include "access/fenrix_binding.h"
#include "core/area_record.h"
#include "core/utf8_text.h"

namespace ruxo {
namespace {

// "Rx27" in the file header: a database of another program is never used.
constexpr int kApplicationId = 0x52783237;
constexpr int kSchemaVersion = 3;

// Rows written per transaction: a killed indexer loses at most this much.
constexpr std::size_t kBatch = 20000;
// Rows of removed messages kept before the index is cleared (see Wasted).
constexpr std::int64_t kWasteFloor = 1000;
// Messages read per hold of a Squish base's lock.
constexpr std::size_t kSpan = 256;
// As the search walk: texts are read up to this size.
constexpr std::uint32_t kMaxText = 32u * 1024 * 1024;
constexpr std::uint32_t kMaxControl = 1024 * 1024;

const char* const kSchema =
    "CREATE TABLE area(id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, tag TEXT NOT NULL,"
    " identity TEXT NOT NULL, base TEXT NOT NULL, data_size INTEGER NOT NULL,"
    " high_water INTEGER NOT NULL, count INTEGER NOT NULL, last_uid INTEGER NOT NULL,"
    " indexed TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE msg(id INTEGER PRIMARY KEY AUTOINCREMENT, area INTEGER NOT NULL, uid INTEGER NOT "
    "NULL,"
    " stamp INTEGER NOT NULL, UNIQUE(area, uid));"
    "CREATE VIRTUAL TABLE text USING fts5(words, content='', tokenize='ascii', detail=none,"
    " columnsize=0);"
    "CREATE TABLE waste(rows INTEGER NOT NULL);"
    "INSERT INTO waste VALUES(0);";

// One prepared statement, finalized on scope exit.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s_ != nullptr; }
    Stmt& Bind(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& Bind(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    void Reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
    std::string Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
                 : std::string();
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// The characters of a folded text: UTF-16 pairs joined, a lone half kept.
template <typename F>
void ForEachChar(std::u16string_view s, F&& f) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        f(c);
    }
}

// A run of three characters as one word of the index: the hex digits of its
// UTF-8 bytes, which FTS5's ascii tokenizer keeps whole. The index holds
// each distinct run of a field once, so a message costs its distinct runs
// rather than its length, and a query looks every run of its pattern up.
void AppendTrigramWord(std::string& out, char32_t a, char32_t b, char32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string utf8;
    if ((a | b | c) < 0x80) {
        utf8 = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
    } else {
        for (char32_t ch : {a, b, c}) AppendUtf8(utf8, ch);
    }
    char hex[24];
    std::size_t n = 0;
    for (char u : utf8) {
        hex[n++] = kHex[static_cast<unsigned char>(u) >> 4];
        hex[n++] = kHex[static_cast<unsigned char>(u) & 15];
    }
    out.append(hex, n);
}

// The distinct runs of three characters of a field, as words separated by
// spaces. Runs of ASCII characters are told apart by a bitmap (most text),
// the others by sorting.
class TrigramWords {
public:
    TrigramWords() : seen_(kAsciiKeys / 64, 0) {}
    void Clear() { out_.clear(); }
    // Adds the runs of `text` as words of the field `letter`.
    void Add(char letter, std::u16string_view text) {
        other_.clear();
        char32_t a = 0, b = 0;
        std::size_t have = 0;
        ForEachChar(text, [&](char32_t c) {
            if (++have >= 3) {
                if ((a | b | c) < 0x80) {
                    const std::uint32_t key = (a << 14) | (b << 7) | c;
                    std::uint64_t& word = seen_[key >> 6];
                    const std::uint64_t bit = std::uint64_t{1} << (key & 63);
                    if ((word & bit) == 0) {
                        word |= bit;
                        touched_.push_back(key);
                        Add(letter, a, b, c);
                    }
                } else {
                    other_.push_back((std::uint64_t{a} << 42) | (std::uint64_t{b} << 21) | c);
                }
            }
            a = b;
            b = c;
        });
        for (std::uint32_t key : touched_) seen_[key >> 6] = 0;
        touched_.clear();
        std::sort(other_.begin(), other_.end());
        other_.erase(std::unique(other_.begin(), other_.end()), other_.end());
        constexpr std::uint64_t kMask = (std::uint64_t{1} << 21) - 1;
        for (std::uint64_t k : other_)
            Add(letter, static_cast<char32_t>(k >> 42), static_cast<char32_t>((k >> 21) & kMask),
                static_cast<char32_t>(k & kMask));
    }
    const std::string& Words() const { return out_; }

private:
    static constexpr std::size_t kAsciiKeys = std::size_t{1} << 21;
    void Add(char letter, char32_t a, char32_t b, char32_t c) {
        if (!out_.empty()) out_ += ' ';
        out_ += letter;
        AppendTrigramWord(out_, a, b, c);
    }
    std::vector<std::uint64_t> seen_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint64_t> other_;
    std::string out_;
};

// The letter that starts the index words of a field; 0 for none.
char LetterOf(CriterionKind kind) {
    switch (kind) {
        case CriterionKind::Sender: return 'n';
        case CriterionKind::Recipient: return 'r';
        case CriterionKind::Subject: return 's';
        case CriterionKind::Text: return 't';
    }
    return 0;
}

// The index words (quoted for a query) of every run of three characters of
// the criterion's pattern; runs do not span a "?". Empty when it has none.
std::vector<std::string> TrigramsOf(char letter, const std::vector<std::u16string>& segments) {
    std::set<std::string> grams;
    for (const std::u16string& seg : segments) {
        std::size_t start = 0;
        while (start <= seg.size()) {
            std::size_t end = seg.find(kAnyUnit, start);
            if (end == std::u16string::npos) end = seg.size();
            std::vector<char32_t> chars;
            ForEachChar(std::u16string_view(seg).substr(start, end - start),
                        [&](char32_t c) { chars.push_back(c); });
            for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
                std::string g = {'"', letter};
                AppendTrigramWord(g, chars[i], chars[i + 1], chars[i + 2]);
                grams.insert(g + '"');
            }
            start = end + 1;
        }
    }
    return {grams.begin(), grams.end()};
}

std::string AreaKey(int area) {
    const AreaRecord* r = AreaAt(static_cast<std::size_t>(area));
    if (r == nullptr) return {};
    return AreaOpenPath(static_cast<std::size_t>(area)) + "|" +
           std::to_string(r->type & (TYPE_SQUISH | TYPE_JAM));
}

std::string StatText(const struct stat& st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

std::uint64_t Fnv(std::uint64_t h, std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A *.MSG file's number from its name; 0 when it is no message file.
std::uint32_t MsgFileNumber(const char* name) {
    const std::size_t len = std::strlen(name);
    if (len < 5 || strcasecmp(name + len - 4, ".msg") != 0) return 0;
    const char* p = name;
    while (*p == ' ') ++p;
    std::uint64_t n = 0;
    bool digits = false;
    while (*p >= '0' && *p <= '9' && n < 0xFFFFFFFFull) {
        n = n * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
        digits = true;
    }
    return digits && n <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(n) : 0;
}

// Size and time of each message file of a *.MSG directory, by number.
std::map<std::uint32_t, std::uint64_t> MsgFileStamps(const std::string& dir) {
    std::map<std::uint32_t, std::uint64_t> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::uint32_t n = MsgFileNumber(e->d_name);
        if (n == 0) continue;
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) continue;
        out[n] = Fnv(14695981039346656037ull, StatText(st)) & 0x7FFFFFFFFFFFFFFFull;
    }
    closedir(d);
    return out;
}

// What decides how an area's bytes become the indexed text.
std::string SetsText(const AreaRecord& r) {
    return "cs" + std::to_string(r.flags & AREA_CHARSET_MASK) + "/" +
           std::to_string(static_cast<int>(DefaultTextSet()));
}

}  // namespace

std::string DefaultSearchIndexPath() {
    std::string base;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return base + "/ruxo/search-index.db";
}

BaseIdentity IdentityOf(int area) {
    BaseIdentity id;
    const AreaRecord* r = AreaAt(static_cast<std::size_t>(area));
    if (r == nullptr) return id;
    const std::string path = AreaOpenPath(static_cast<std::size_t>(area));
    const std::string sets = SetsText(*r);
    struct stat st {};
    if (r->type & TYPE_SQUISH) {
        struct stat idx {};
        if (stat((path + ".sqd").c_str(), &st) != 0 || stat((path + ".sqi").c_str(), &idx) != 0)
            return id;
        id.files = "sq " + StatText(st) + " " + StatText(idx) + " " + sets;
        id.base = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + sets;
        id.data_size = static_cast<std::uint64_t>(st.st_size);
    } else if (r->type & TYPE_JAM) {
        // Headers, index and texts; headers and texts only grow (a rewrite
        // appends), so a smaller header file is a packed base.
        struct stat idx {
        }, txt{};
        if (stat((path + ".jhr").c_str(), &st) != 0 || stat((path + ".jdx").c_str(), &idx) != 0 ||
            stat((path + ".jdt").c_str(), &txt) != 0)
            return id;
        id.files = "jam " + StatText(st) + " " + StatText(idx) + " " + StatText(txt) + " " + sets;
        id.base = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + sets;
        id.data_size = static_cast<std::uint64_t>(st.st_size);
    } else {
        // The directory changes with every file created, removed or renamed
        // into it (a careful writer rewrites so). A file rewritten in place by
        // another program is seen by its size and time at the next update.
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return id;
        id.files = "msg " + StatText(st) + " " + sets;
        id.base = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + " " + sets;
    }
    id.ok = true;
    return id;
}

struct SearchIndex::AreaRow {
    std::int64_t id = 0;
    std::string identity;
    std::string base;
    std::uint64_t data_size = 0;
    std::uint32_t last_uid = 0;
    // The messages the rows hold, as a sum over their ids and stamps; empty
    // when unknown (an unfinished pass, a forgotten message).
    std::string indexed;
};

namespace {

// A sum over the messages with ids up to `last` (the pairs ascending by id).
std::string IndexedSum(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& present,
                       const std::map<std::uint32_t, std::uint64_t>& stamps, std::uint32_t last) {
    std::uint64_t h = 14695981039346656037ull, n = 0;
    for (const auto& [uid, number] : present) {
        if (uid > last) break;
        const auto st = stamps.find(number);
        h = Fnv(h, std::to_string(uid) + ":" + std::to_string(st == stamps.end() ? 0 : st->second));
        ++n;
    }
    return std::to_string(n) + ":" + std::to_string(h);
}

}  // namespace

namespace {

enum class Verdict { Ours, Foreign, Unknown };

// Whether the file is this program's index of this schema; Unknown when it
// could not be read for now (another process holds it), which is no reason to
// discard it. Damage inside it shows as an error of the query that meets it
// (see Check); a full check of a large index would take minutes.
Verdict Judge(sqlite3* db) {
    Verdict verdict = Verdict::Ours;
    auto one_int = [&](const char* sql) -> std::int64_t {
        Stmt s(db, sql);
        const int rc = s.Step();
        if (rc == SQLITE_ROW) return s.Int(0);
        const int primary = rc & 0xFF;
        if (verdict == Verdict::Ours)
            verdict = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Verdict::Unknown
                                                                         : Verdict::Foreign;
        return -1;
    };
    if (one_int("PRAGMA application_id") != kApplicationId && verdict == Verdict::Ours)
        return Verdict::Foreign;
    if (one_int("PRAGMA user_version") != kSchemaVersion && verdict == Verdict::Ours)
        return Verdict::Foreign;
    if (one_int("SELECT count(*) FROM sqlite_master WHERE name IN ('area','msg','text','waste')") !=
            4 &&
        verdict == Verdict::Ours)
        return Verdict::Foreign;
    return verdict;
}

}  // namespace

void SearchIndex::Discard(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

SearchIndex::SearchIndex(sqlite3* db, std::string path, std::uint64_t dev, std::uint64_t ino)
    : db_(db), path_(std::move(path)), dev_(dev), ino_(ino) {}

SearchIndex::~SearchIndex() { sqlite3_close_v2(db_); }

std::unique_ptr<SearchIndex> SearchIndex::Open(const std::string& path, Mode mode) {
    const bool write = mode == Mode::Write;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (write) {
            std::error_code ec;
            const std::filesystem::path dir = std::filesystem::path(path).parent_path();
            if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
                std::filesystem::create_directories(dir, ec);
                ::chmod(dir.c_str(), 0700);
            }
            // Created here with the owner's rights only; SQLite gives its log
            // files the same rights.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return nullptr;
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return nullptr;
        sqlite3* db = nullptr;
        const int flags =
            (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            if (!write) return nullptr;
            Discard(path);
            continue;
        }
        sqlite3_busy_timeout(db, 5000);
        std::unique_ptr<SearchIndex> index(new SearchIndex(db, path,
                                                           static_cast<std::uint64_t>(st.st_dev),
                                                           static_cast<std::uint64_t>(st.st_ino)));
        if (write) {
            // A new file is empty: give it the schema.
            if (st.st_size == 0) {
                const std::string init =
                    "PRAGMA journal_mode=WAL; PRAGMA application_id=" +
                    std::to_string(kApplicationId) +
                    "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";BEGIN;" +
                    kSchema + "INSERT INTO text(text, rank) VALUES('automerge', 0);COMMIT;";
                if (!index->Exec(init.c_str())) {
                    const bool damaged = index->Damaged();
                    index.reset();
                    if (!damaged) return nullptr;
                    Discard(path);
                    continue;
                }
            }
            const Verdict verdict = Judge(db);
            if (verdict == Verdict::Unknown) return nullptr;  // busy: try again later
            if (verdict == Verdict::Foreign ||
                !index->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
                const bool discard = verdict == Verdict::Foreign || index->Damaged();
                index.reset();
                if (!discard) return nullptr;
                Discard(path);
                continue;
            }
        } else if (Judge(db) != Verdict::Ours) {
            return nullptr;
        }
        return index;
    }
    return nullptr;
}

bool SearchIndex::Exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    Check(rc);
    return rc == SQLITE_OK;
}

void SearchIndex::Check(int rc) {
    const int primary = rc & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) damaged_ = true;
}

bool SearchIndex::Usable() const {
    if (damaged_) return false;
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == dev_ &&
           static_cast<std::uint64_t>(st.st_ino) == ino_;
}

std::optional<SearchIndex::AreaRow> SearchIndex::LoadArea(const std::string& key) {
    Stmt s(db_, "SELECT id, identity, base, data_size, last_uid, indexed FROM area WHERE key = ?1");
    s.Bind(1, key);
    const int rc = s.Step();
    Check(rc);
    if (rc != SQLITE_ROW) return std::nullopt;
    AreaRow row;
    row.id = s.Int(0);
    row.identity = s.Text(1);
    row.base = s.Text(2);
    row.data_size = static_cast<std::uint64_t>(s.Int(3));
    row.last_uid = static_cast<std::uint32_t>(s.Int(4));
    row.indexed = s.Text(5);
    return row;
}

bool SearchIndex::Current(int area) {
    const BaseIdentity now = IdentityOf(area);
    if (!now.ok) return false;
    const std::optional<AreaRow> row = LoadArea(AreaKey(area));
    return row && !row->identity.empty() && row->identity == now.files;
}

bool SearchIndex::Begin() {
    if (sqlite3_get_autocommit(db_) == 0) return false;  // one is open already
    return Exec("BEGIN IMMEDIATE");
}

void SearchIndex::Commit() {
    if (sqlite3_get_autocommit(db_) == 0) Exec("COMMIT");
    pending_ = 0;
}

// The text table keeps no copy of what it indexed, so the words of a
// message cannot be taken out one by one: a removed message leaves its row
// there, found no more once its msg row is gone (ids are never reused).
// When such rows outnumber the live ones, the words are cleared and every
// area is read anew.
void SearchIndex::Wasted(std::int64_t rows) {
    if (rows <= 0) return;
    Stmt s(db_, "UPDATE waste SET rows = rows + ?1");
    Check(s.Bind(1, rows).Step());
}

void SearchIndex::DropWaste() {
    Stmt s(db_, "SELECT (SELECT rows FROM waste), (SELECT coalesce(sum(count), 0) FROM area)");
    if (s.Step() != SQLITE_ROW) return;
    const std::int64_t waste = s.Int(0), live = s.Int(1);
    if (waste < kWasteFloor || waste < live) return;
    const bool own = Begin();
    Exec(
        "INSERT INTO text(text) VALUES('delete-all'); DELETE FROM msg;"
        " UPDATE area SET identity = '', indexed = ''; UPDATE waste SET rows = 0;");
    if (own) Commit();
}

void SearchIndex::DropArea(int area) {
    const std::optional<AreaRow> row = LoadArea(AreaKey(area));
    if (!row) return;
    const bool own = Begin();
    Stmt m(db_, "DELETE FROM msg WHERE area = ?1");
    Check(m.Bind(1, row->id).Step());
    Wasted(sqlite3_changes(db_));
    Stmt a(db_, "DELETE FROM area WHERE id = ?1");
    Check(a.Bind(1, row->id).Step());
    if (own) Commit();
}

void SearchIndex::Forget(int area, std::uint32_t uid) {
    const std::optional<AreaRow> row = LoadArea(AreaKey(area));
    if (!row) return;
    const bool own = Begin();
    Stmt m(db_, "DELETE FROM msg WHERE area = ?1 AND uid = ?2");
    Check(m.Bind(1, row->id).Bind(2, uid).Step());
    Wasted(sqlite3_changes(db_));
    // The entry no longer describes the base: the next update reads it again.
    Stmt a(db_, "UPDATE area SET identity = '', indexed = '' WHERE id = ?1");
    Check(a.Bind(1, row->id).Step());
    if (own) Commit();
}

namespace {

// One message as read from its base, before it is folded and stored.
struct ReadMessage {
    std::uint32_t uid;
    std::int64_t stamp;
    MessageHeader header;
    std::string text;
    TextSet set;
};

// Reads message `number`; false when it cannot be read.
bool ReadOne(AreaHandle* handle, std::uint32_t number, std::uint32_t area_charset,
             std::string& control, ReadMessage& out) {
    MessageHandle* msg = MsgOpen(handle, OPEN_READ, number);
    if (msg == nullptr) return false;
    std::uint32_t ctrl_len = MsgCtrlLen(msg), text_len = MsgTextLen(msg);
    if (ctrl_len == static_cast<std::uint32_t>(-1)) ctrl_len = 0;
    if (text_len == static_cast<std::uint32_t>(-1)) text_len = 0;
    ctrl_len = std::min(ctrl_len, kMaxControl);
    text_len = std::min(text_len, kMaxText);
    control.assign(ctrl_len + 1, '\0');
    out.text.assign(text_len + 1, '\0');
    out.header = MessageHeader{};
    const std::int32_t got =
        MsgRead(msg, &out.header, 0, text_len + 1, out.text.data(), ctrl_len + 1, control.data());
    MsgClose(msg);
    if (got < 0) return false;
    out.text.resize(std::min<std::size_t>(static_cast<std::size_t>(got), text_len));
    out.set = MessageTextSet(control, area_charset);
    return true;
}

// Holds a Squish or JAM base's lock for a scope (nothing for *.MSG).
class BaseLock {
public:
    BaseLock(AreaHandle* handle, bool squish)
        : handle_(handle), locked_(squish && AreaLock(handle) == 0) {}
    ~BaseLock() {
        if (locked_) AreaUnlock(handle_);
    }
    BaseLock(const BaseLock&) = delete;
    BaseLock& operator=(const BaseLock&) = delete;

private:
    AreaHandle* handle_;
    bool locked_;
};

}  // namespace

SearchIndex::UpdateStats SearchIndex::UpdateArea(int area, const std::atomic<bool>& stop) {
    UpdateStats stats;
    const AreaRecord* record = AreaAt(static_cast<std::size_t>(area));
    if (record == nullptr || damaged_) return stats;
    DropWaste();
    const std::string key = AreaKey(area);
    const std::string path = AreaOpenPath(static_cast<std::size_t>(area));
    // Squish and JAM bases number their messages and give unique ids under
    // their lock; *.MSG is a directory of files with stamps.
    const bool squish = (record->type & (TYPE_SQUISH | TYPE_JAM)) != 0;
    // Nothing to do for a base whose files look as they did.
    if (std::optional<AreaRow> seen = LoadArea(key);
        seen && !seen->identity.empty() && seen->identity == IdentityOf(area).files) {
        stats.current = true;
        return stats;
    }
    AreaHandle* handle = OpenArea(path.c_str(), AREA_OPEN, record->type);
    if (handle == nullptr) {
        DropArea(area);
        return stats;
    }
    struct Closer {
        AreaHandle* h;
        ~Closer() { AreaClose(h); }
    } closer{handle};

    // The base as it is, taken under its lock: the identity the rows written
    // below describe, and unique id -> message number.
    BaseIdentity id;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> present;  // uid, number
    std::map<std::uint32_t, std::uint64_t> stamps;
    std::uint32_t high_water = 0;
    {
        BaseLock lock(handle, squish);
        id = IdentityOf(area);
        high_water = handle->high_water;
        if (squish) {
            const std::int64_t high = AreaHighestMessage(handle);
            for (std::int64_t n = 1; n <= high; ++n) {
                const std::uint32_t uid = NumToUid(handle, static_cast<std::uint32_t>(n));
                if (uid != 0 && uid != static_cast<std::uint32_t>(-1))
                    present.emplace_back(uid, static_cast<std::uint32_t>(n));
            }
        } else {
            stamps = MsgFileStamps(path);
            for (std::uint32_t n : ListMsgNumbers(path)) present.emplace_back(n, n);
        }
    }
    std::optional<AreaRow> row = LoadArea(key);
    if (!id.ok || (row && row->identity == id.files)) {
        stats.current = id.ok;
        return stats;
    }
    // Inside a caller's transaction (the keeper's, over several areas) or
    // one of its own; either is committed every kBatch rows.
    const bool own = Begin();
    if (own == false && sqlite3_get_autocommit(db_) != 0) return stats;
    // A replaced or packed base: its unique ids may name other messages now.
    const bool anew = !row || row->base != id.base || id.data_size < row->data_size;
    stats.anew = anew;
    if (!row) {
        Stmt ins(db_,
                 "INSERT INTO area(key, tag, identity, base, data_size, high_water, count,"
                 " last_uid) VALUES(?1, ?2, '', ?3, ?4, 0, 0, 0)");
        ins.Bind(1, key).Bind(2,
                              std::string(record->tag, strnlen(record->tag, sizeof record->tag)));
        ins.Bind(3, id.base).Bind(4, static_cast<std::int64_t>(id.data_size));
        Check(ins.Step());
        row = LoadArea(key);
        if (!row) {
            if (own) Exec("ROLLBACK");
            return stats;
        }
    }
    // Rows of messages gone or changed go; the others stay unread. When the
    // messages up to the last one indexed are exactly those indexed, only
    // newer ones are read and the rows are not looked at.
    std::sort(present.begin(), present.end());
    const bool only_new = !anew && !row->indexed.empty() &&
                          IndexedSum(present, stamps, row->last_uid) == row->indexed;
    std::unordered_map<std::uint32_t, std::uint64_t> have;  // uid -> stamp
    if (!only_new) {
        std::unordered_map<std::uint32_t, std::uint32_t> wanted(present.begin(), present.end());
        std::vector<std::int64_t> drop;
        Stmt s(db_, "SELECT id, uid, stamp FROM msg WHERE area = ?1");
        s.Bind(1, row->id);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            const auto uid = static_cast<std::uint32_t>(s.Int(1));
            const auto stamp = static_cast<std::uint64_t>(s.Int(2));
            const auto w = wanted.find(uid);
            bool keep = !anew && w != wanted.end();
            if (keep && !squish) {
                const auto st = stamps.find(w->second);
                keep = st != stamps.end() && st->second == stamp;
            }
            if (keep)
                have[uid] = stamp;
            else
                drop.push_back(s.Int(0));
        }
        Check(rc);
        Stmt del_msg(db_, "DELETE FROM msg WHERE id = ?1");
        for (std::int64_t rowid : drop) {
            Check(del_msg.Bind(1, rowid).Step());
            del_msg.Reset();
        }
        stats.removed = drop.size();
        Wasted(static_cast<std::int64_t>(drop.size()));
    }
    Stmt upd(db_,
             "UPDATE area SET identity = ?2, base = ?3, data_size = ?4, high_water = ?5,"
             " count = ?6, last_uid = ?7, indexed = ?8 WHERE id = ?1");
    auto write_area = [&](const std::string& identity) {
        upd.Bind(1, row->id).Bind(2, identity).Bind(3, id.base);
        upd.Bind(8, identity.empty()
                        ? std::string()
                        : IndexedSum(present, stamps, present.empty() ? 0 : present.back().first));
        upd.Bind(4, static_cast<std::int64_t>(id.data_size));
        upd.Bind(5, high_water).Bind(6, static_cast<std::int64_t>(present.size()));
        upd.Bind(7, present.empty() ? 0 : present.back().first);
        Check(upd.Step());
        upd.Reset();
    };
    // Until every message is in, the entry says "not current".
    write_area("");

    std::vector<std::pair<std::uint32_t, std::uint32_t>> todo;
    for (const auto& p : present)
        if (only_new ? p.first > row->last_uid : !have.count(p.first)) todo.push_back(p);
    Stmt ins_msg(db_, "INSERT INTO msg(area, uid, stamp) VALUES(?1, ?2, ?3)");
    Stmt ins_text(db_, "INSERT INTO text(rowid, words) VALUES(?1, ?2)");
    const std::uint32_t area_charset = record->flags & AREA_CHARSET_MASK;
    std::string control;
    std::vector<ReadMessage> span;
    TrigramWords words;
    bool finished = true;
    for (std::size_t at = 0; at < todo.size();) {
        if (stop.load(std::memory_order_relaxed) || damaged_) {
            finished = false;
            break;
        }
        // A run of messages is read under the base's lock, which is let go
        // while they are stored so a tosser is not held off. When the base
        // changed in between, the numbers may name other messages: the pass
        // ends with what it read and the area stays not current.
        span.clear();
        {
            BaseLock lock(handle, squish);
            if (IdentityOf(area).files != id.files) {
                stats.changed = true;
                finished = false;
                break;
            }
            for (; at < todo.size() && span.size() < kSpan; ++at) {
                ReadMessage m;
                const auto [uid, n] = todo[at];
                if (!ReadOne(handle, n, area_charset, control, m)) continue;
                m.uid = uid;
                const auto st = stamps.find(n);
                m.stamp = squish || st == stamps.end() ? 0 : static_cast<std::int64_t>(st->second);
                span.push_back(std::move(m));
            }
        }
        for (const ReadMessage& m : span) {
            ins_msg.Bind(1, row->id).Bind(2, m.uid).Bind(3, m.stamp);
            const int rc = ins_msg.Step();
            Check(rc);
            ins_msg.Reset();
            if (rc != SQLITE_DONE) continue;
            const MessageHeader& h = m.header;
            ins_text.Bind(1, sqlite3_last_insert_rowid(db_));
            words.Clear();
            words.Add(LetterOf(CriterionKind::Sender),
                      FoldedField(std::string_view(h.from, sizeof h.from), m.set));
            words.Add(LetterOf(CriterionKind::Recipient),
                      FoldedField(std::string_view(h.to, sizeof h.to), m.set));
            words.Add(LetterOf(CriterionKind::Subject),
                      FoldedField(std::string_view(h.subject, sizeof h.subject), m.set));
            words.Add(LetterOf(CriterionKind::Text), FoldedField(m.text, m.set));
            ins_text.Bind(2, words.Words());
            Check(ins_text.Step());
            ins_text.Reset();
            ++stats.read;
            if (++pending_ >= kBatch) {
                Commit();
                Begin();
            }
        }
    }
    if (finished && !damaged_) write_area(id.files);
    bool committed = true;
    if (own) {
        committed = Exec("COMMIT");
        pending_ = 0;
    }
    stats.current = committed && finished && !damaged_;
    return stats;
}

std::optional<SearchIndex::Candidates> SearchIndex::Find(const std::vector<int>& areas,
                                                         const QueryMatcher& matcher) {
    std::string expr;
    for (std::size_t i = 0; i < matcher.Size(); ++i) {
        const char letter = LetterOf(matcher.KindOf(i));
        if (letter == 0) continue;  // never matches
        const std::vector<std::string> grams = TrigramsOf(letter, matcher.SegmentsOf(i));
        if (grams.empty()) return std::nullopt;
        if (!expr.empty()) expr += " OR ";
        expr += "((";
        for (std::size_t g = 0; g < grams.size(); ++g) {
            if (g) expr += " AND ";
            expr += grams[g];
        }
        expr += "))";
    }
    Candidates out;
    if (!Exec("BEGIN")) return std::nullopt;
    std::map<std::int64_t, int> by_id;  // area row -> area index
    {
        Stmt s(db_, "SELECT id, identity FROM area WHERE key = ?1");
        for (int a : areas) {
            s.Bind(1, AreaKey(a));
            if (s.Step() == SQLITE_ROW && !s.Text(1).empty()) {
                out.identity[a] = s.Text(1);
                out.uids[a];
                by_id[s.Int(0)] = a;
            }
            s.Reset();
        }
    }
    if (!expr.empty() && !by_id.empty()) {
        Stmt s(db_,
               "SELECT m.area, m.uid FROM text JOIN msg m ON m.id = text.rowid"
               " WHERE text MATCH ?1");
        s.Bind(1, expr);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            auto it = by_id.find(s.Int(0));
            if (it != by_id.end())
                out.uids[it->second].push_back(static_cast<std::uint32_t>(s.Int(1)));
        }
        Check(rc);
        if (rc != SQLITE_DONE) {
            Exec("COMMIT");
            return std::nullopt;
        }
    }
    Exec("COMMIT");
    for (auto& [a, uids] : out.uids) std::sort(uids.begin(), uids.end());
    return out;
}

void IndexNarrower::Prepare(const std::vector<int>& areas, const QueryMatcher& matcher) {
    found_.reset();
    narrowed_ = 0;
    std::unique_ptr<SearchIndex> index = SearchIndex::Open(path_, SearchIndex::Mode::Read);
    opened_ = index != nullptr;
    if (index) found_ = index->Find(areas, matcher);
    if (stale_ && !opened_) stale_(kIndexMissing);
    if (stale_ && index && index->Damaged()) stale_(kIndexDamaged);
}

bool IndexNarrower::Skip(int area) {
    if (!found_) return false;
    const auto uids = found_->uids.find(area);
    const auto id = found_->identity.find(area);
    if (uids == found_->uids.end() || !uids->second.empty() || id == found_->identity.end())
        return false;
    const BaseIdentity now = IdentityOf(area);
    if (!now.ok || now.files != id->second) return false;
    ++narrowed_;
    return true;
}

bool IndexNarrower::Narrow(int area, AreaHandle* handle, std::vector<std::uint32_t>& numbers) {
    if (!found_) return false;
    const auto id = found_->identity.find(area);
    // The entry read with the candidates must still describe the files.
    const BaseIdentity now = IdentityOf(area);
    if (id == found_->identity.end() || !now.ok || now.files != id->second) {
        if (opened_ && stale_) stale_(area);
        return false;
    }
    std::set<std::uint32_t> keep;
    for (std::uint32_t uid : found_->uids[area]) {
        const std::uint32_t n = UidToNum(handle, uid, UID_EXACT);
        if (n != 0 && n != static_cast<std::uint32_t>(-1)) keep.insert(n);
    }
    std::erase_if(numbers, [&](std::uint32_t n) { return !keep.count(n); });
    ++narrowed_;
    return true;
}

}  // namespace ruxo
