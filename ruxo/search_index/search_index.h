#pragma once
// An index of every area's messages in an SQLite database with FTS5, so a
// search over hundreds of areas reads only the messages that may match.
//
// Each message's sender, recipient, subject and body are stored as the
// matcher compares them: decoded from the message's character set and
// folded to upper case. Each distinct run of three characters of a field is
// stored once as a word, so the index can say "this message may hold that
// text" for every pattern of three or more characters (all of its runs are
// there); the walk reads and matches each candidate as before, so the index
// never changes what is found.
//
// Per area the database keeps what the base files looked like (sizes, times,
// inodes, the character sets used) when they were last indexed. An area is
// used through the index only while its files still look exactly so; a
// base that changed is brought up to date by unique ids (new ones read,
// vanished ones removed), a base replaced or packed is indexed anew.
//
// One SearchIndex is one connection: use it on one thread. The keeper's
// thread writes; each search opens a connection of its own to read. SQLite's
// write-ahead log keeps readers on a committed state while the keeper writes,
// and a killed writer leaves the last committed state.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "query/matcher.h"
#include "query/search.h"

struct sqlite3;

namespace ruxo {

// $XDG_DATA_HOME/ruxo/search-index.db (~/.local/share/ruxo/ without it).
std::string DefaultSearchIndexPath();

// What an area's base files look like now.
struct BaseIdentity {
    bool ok = false;    // the base exists
    std::string files;  // every file's size, time and inode, and the sets texts are read in
    std::string base;   // the data file's (or directory's) device and inode, and the sets
    std::uint64_t data_size = 0;  // size of a Squish data file (a pack makes it shrink)
};
BaseIdentity IdentityOf(int area);

class SearchIndex {
public:
    enum class Mode { Write, Read };
    // Write creates the file (owner only) and discards a damaged or foreign
    // one; Read returns null when the file is missing, damaged or not ours.
    static std::unique_ptr<SearchIndex> Open(const std::string& path, Mode mode);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    struct UpdateStats {
        std::size_t read = 0;     // messages read and indexed
        std::size_t removed = 0;  // index rows dropped (killed or changed messages)
        bool anew = false;        // the base was replaced: the area was indexed from scratch
        bool current = false;     // the area's entry now describes its base
        bool changed = false;     // the base changed while it was read: update again
    };
    // Brings one area up to date. Stops between messages when `stop` is set;
    // what was committed by then is kept and the next update goes on from it.
    UpdateStats UpdateArea(int area, const std::atomic<bool>& stop);
    // A transaction over several updates (fewer, larger writes); updates
    // inside it still commit every so many rows. Begin is false when one is
    // open already.
    bool Begin();
    void Commit();
    // Rows written since the last commit.
    std::size_t Pending() const { return pending_; }
    // Drops the area's entry and rows (its base is gone).
    void DropArea(int area);
    // Forgets one message, so that the next update of its area reads it again
    // (the program rewrote it in place).
    void Forget(int area, std::uint32_t uid);
    // Whether the area's entry describes its base as the files are now.
    bool Current(int area);

    // The unique ids (ascending) of the messages of each area that may
    // match, read in one go with the area entries they belong to. An area
    // not in `current` is not current and cannot be narrowed. Nothing when
    // some criterion has no run of three characters for the index to look up.
    struct Candidates {
        std::map<int, std::string> identity;  // the area entries as read
        std::map<int, std::vector<std::uint32_t>> uids;
    };
    std::optional<Candidates> Find(const std::vector<int>& areas, const QueryMatcher& matcher);

    // False once the file was deleted or replaced, or a query met damage:
    // the keeper then opens (and so rebuilds) the index anew.
    bool Usable() const;
    // Whether a query met a damaged file (which is then to be discarded).
    bool Damaged() const { return damaged_; }
    // Removes the database file with its logs.
    static void Discard(const std::string& path);
    const std::string& Path() const { return path_; }

private:
    SearchIndex(sqlite3* db, std::string path, std::uint64_t dev, std::uint64_t ino);
    struct AreaRow;
    std::optional<AreaRow> LoadArea(const std::string& key);
    bool Exec(const char* sql);
    void Check(int rc);
    void Wasted(std::int64_t rows);
    void DropWaste();

    sqlite3* db_;
    std::string path_;
    std::uint64_t dev_, ino_;
    bool damaged_ = false;
    std::size_t pending_ = 0;
};

// A search's view of the index: one read connection, opened per search.
class IndexNarrower : public SearchNarrower {
public:
    // `stale`, when given, hears of each area the index could not narrow, or
    // of the whole index: kIndexMissing (no usable file), kIndexDamaged.
    static constexpr int kIndexMissing = -1;
    static constexpr int kIndexDamaged = -2;
    explicit IndexNarrower(std::string path, std::function<void(int area)> stale = {})
        : path_(std::move(path)), stale_(std::move(stale)) {}
    void Prepare(const std::vector<int>& areas, const QueryMatcher& matcher) override;
    bool Skip(int area) override;
    bool Narrow(int area, AreaHandle* handle, std::vector<std::uint32_t>& numbers) override;
    // Areas narrowed (or skipped) through the index in the last search.
    std::size_t Narrowed() const { return narrowed_; }

private:
    std::string path_;
    std::function<void(int)> stale_;
    bool opened_ = false;
    std::optional<SearchIndex::Candidates> found_;
    std::size_t narrowed_ = 0;
};

}  // namespace ruxo
