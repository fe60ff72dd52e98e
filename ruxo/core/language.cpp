/*
 * Parses language file text into numeric string ids, menus of nested popups and per-dialog label
 * tables, loads ruxo.lng from a directory, and publishes the loaded language through one
 * mutex-guarded shared pointer. ParseLanguageText walks the text line by line, keeping the current
 * section and a stack of open popup lists, and stops at the first error with its line number.
 * ParseLanguage wraps that as a Status. LoadLanguage reads the file under a size limit, parses it
 * and compares the version string exactly. Lookups return an empty string or null for an absent
 * id, and ProgramLanguage hands out a copy of the shared pointer, so callers keep a snapshot.
 */
#include "core/language.h"
#include "core/guarded.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace ruxo {

namespace {

// Only trailing '\r' is removed, so CRLF lines lose their carriage return; a leading '\r' would
// remain.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Allowing at most five digits caps the value at 99999, so the unsigned cannot overflow before the
// range check; for example, "65536" fails as larger than 0xFFFF. Signs, blanks and empty text are
// refused.
bool ParseId(std::string_view s, std::uint16_t* id) {
    if (s.empty() || s.size() > 5) return false;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0xFFFF) return false;
    *id = static_cast<std::uint16_t>(value);
    return true;
}

// The value after "=": verbatim, or quoted with escapes.
bool ParseValue(std::string_view raw, std::string* value, std::string* why) {
    raw = Trim(raw);
    // An unquoted value keeps its inner blanks and may be empty.
    if (raw.empty() || raw.front() != '"') {
        *value = std::string(raw);
        return true;
    }
    value->clear();
    std::size_t i = 1;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') break;
        if (c != '\\') {
            *value += c;
            continue;
        }
        // A backslash as the last character ends the loop with i at the end, which is then
        // reported as a missing closing quote.
        if (++i == raw.size()) break;
        switch (raw[i]) {
            case 'n': *value += '\n'; break;
            case 't': *value += '\t'; break;
            case '"': *value += '"'; break;
            case '\\': *value += '\\'; break;
            default: *why = std::string("unknown escape \\") + raw[i]; return false;
        }
    }
    if (i >= raw.size()) {
        *why = "missing closing quote";
        return false;
    }
    // After the closing quote only blanks may follow, so "\"a\" ; note" is refused.
    if (!Trim(raw.substr(i + 1)).empty()) {
        *why = "text after the closing quote";
        return false;
    }
    return true;
}

// "id = value" (or "keyword id = value" when a keyword is given).
bool SplitEntry(std::string_view line, std::string_view* key, std::string* value,
                std::string* why) {
    // The first '=' splits the line, so "5 = a=b" gives key "5" and value "a=b"; the key may also
    // hold a keyword, as in "popup 2038".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        *why = "expected \"id = text\"";
        return false;
    }
    *key = Trim(line.substr(0, eq));
    return ParseValue(line.substr(eq + 1), value, why);
}

enum class Section { None, Strings, Menu, Dialog };

Mutex g_language_lock;
std::shared_ptr<const LanguageResources> g_language RUXO_GUARDED_BY(g_language_lock);

// A lasting empty string lets LanguageString return a reference for an absent id.
const std::string kEmpty;

}  // namespace

namespace {

bool ParseLanguageText(std::string_view content, LanguageResources& out, std::string* error) {
    // Earlier content of out is discarded; on failure it holds whatever was parsed up to the
    // error.
    out = LanguageResources{};
    Section section = Section::None;
    std::uint16_t section_id = 0;
    // Open popups of the current menu, innermost last.
    std::vector<std::vector<MenuEntry>*> open;
    int line_number = 0;

    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    // Run at every section header and at end of input, so a menu cannot be left with a popup still
    // open.
    auto close_menu = [&]() {
        if (section == Section::Menu && open.size() > 1) {
            return fail("popup without \"end\" in menu " + std::to_string(section_id));
        }
        return true;
    };

    if (const std::size_t nul = content.find('\0'); nul != std::string_view::npos) {
        line_number =
            1 + static_cast<int>(std::count(content.begin(), content.begin() + nul, '\n'));
        return fail("NUL byte; not a text file");
    }
    if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);  // UTF-8 mark

    std::size_t pos = 0;
    // The <= lets a last line without a newline be read; empty content yields one empty line and
    // ends at the break.
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = Trim(content.substr(pos, end - pos));
        pos = end + 1;
        ++line_number;
        // Comment marks count only at the line start; a later ';' or '#' is part of a value.
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            if (end == content.size()) break;
            continue;
        }

        if (line.front() == '[') {
            if (!close_menu()) return false;
            if (line.back() != ']') return fail("section header without \"]\"");
            std::string_view head = Trim(line.substr(1, line.size() - 2));
            // Only a space separates the name from the id, so "[menu\t5]" is reported as an
            // unknown section, and "[strings 5]" fails below because it has an id.
            std::string_view name = head.substr(0, head.find(' '));
            std::string_view id_text =
                name.size() < head.size() ? Trim(head.substr(name.size())) : std::string_view();
            if (name == "strings" && id_text.empty()) {
                section = Section::Strings;
            } else if (name == "menu" || name == "dialog") {
                if (!ParseId(id_text, &section_id)) return fail("section needs an id 0-65535");
                if (name == "menu") {
                    // The duplicate check must come before operator[], which would create the
                    // entry.
                    if (out.menus.count(section_id)) return fail("menu given twice");
                    section = Section::Menu;
                    open.assign(1, &out.menus[section_id]);
                } else {
                    if (out.dialogs.count(section_id)) return fail("dialog given twice");
                    section = Section::Dialog;
                    // The empty table is created here, so a dialog without labels still exists and
                    // a repeated header is caught.
                    out.dialogs[section_id];
                }
            } else {
                return fail("unknown section [" + std::string(head) + "]");
            }
            if (end == content.size()) break;
            continue;
        }

        std::string why;
        switch (section) {
            case Section::None: return fail("entry before the first section");
            case Section::Strings:
            case Section::Dialog: {
                std::string_view key;
                std::string value;
                std::uint16_t id;
                if (!SplitEntry(line, &key, &value, &why)) return fail(why);
                if (!ParseId(key, &id)) return fail("id must be a number 0-65535");
                auto& table = section == Section::Strings ? out.strings : out.dialogs[section_id];
                // emplace keeps the first value and reports false for an id already present in
                // this section's table.
                if (!table.emplace(id, std::move(value)).second) {
                    return fail("id " + std::to_string(id) + " given twice");
                }
                break;
            }
            case Section::Menu: {
                if (line == "separator") {
                    MenuEntry e;
                    e.kind = MenuEntry::Kind::Separator;
                    open.back()->push_back(std::move(e));
                    break;
                }
                if (line == "end") {
                    if (open.size() == 1) return fail("\"end\" without a popup");
                    open.pop_back();
                    break;
                }
                std::string_view key;
                std::string value;
                if (!SplitEntry(line, &key, &value, &why)) return fail(why);
                MenuEntry e;
                e.text = std::move(value);
                // "popup" alone leaves the id at 0; "popup5" passes ParseId but fails the blank
                // check because key[5] is '5'.
                if (key.starts_with("popup")) {
                    std::string_view id_text = Trim(key.substr(5));
                    if (!id_text.empty() && !ParseId(id_text, &e.id)) {
                        return fail("popup id must be a number 0-65535");
                    }
                    if (!id_text.empty() && key.size() > 5 && key[5] != ' ' && key[5] != '\t') {
                        return fail("expected \"popup [id] = text\"");
                    }
                    e.kind = MenuEntry::Kind::Popup;
                    // The top-level list counts as one level, so at most 15 popups can nest.
                    if (open.size() >= 16) return fail("popups nested too deep");
                    open.back()->push_back(std::move(e));
                    // The new popup's children become the innermost list until its "end".
                    open.push_back(&open.back()->back().children);
                } else {
                    if (!ParseId(key, &e.id)) return fail("menu item id must be a number 0-65535");
                    open.back()->push_back(std::move(e));
                }
                break;
            }
        }
        if (end == content.size()) break;
    }
    // Input that ends inside a popup fails here.
    if (!close_menu()) return false;
    return true;
}

}  // namespace

Status ParseLanguage(std::string_view content, LanguageResources& out) {
    std::string error;
    if (!ParseLanguageText(content, out, &error)) return Status::Error(error);
    return Status::Ok();
}

static LanguageLoad LanguageLoadFailure(std::string message) {
    return Status::Error(std::move(message));
}

LanguageLoad LoadLanguage(const std::string& directory) {
    std::string path = directory;
    // An empty directory leaves the relative name "ruxo.lng".
    if (!path.empty() && path.back() != '/') path += '/';
    path += kLanguageFileName;

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return LanguageLoadFailure(
            "Can't find ruxo.lng! Rename <language>.lng to ruxo.lng before running Ruxo/32...");
    }
    std::string content;
    char buffer[65536];
    // gcount covers the final partial chunk, which makes read report failure.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Reading stops as soon as the total passes 4 MiB, so a larger file is never read whole;
        // exactly the limit is accepted.
        if (content.size() > kLanguageFileLimit) {
            return LanguageLoadFailure("Damaged ruxo.lng! (larger than 4 MB) Exiting...");
        }
    }
    // A read error is reported with the same text as a missing file.
    if (in.bad()) {
        return LanguageLoadFailure(
            "Can't find ruxo.lng! Rename <language>.lng to ruxo.lng before running Ruxo/32...");
    }

    auto resources = std::make_shared<LanguageResources>();
    if (const Status parsed = ParseLanguage(content, *resources); !parsed) {
        return LanguageLoadFailure("Damaged ruxo.lng! (" + parsed.message() + ") Exiting...");
    }
    // The version is compared exactly ("2.60" is another version); the texts
    // shown are cut to what the message has room for.
    const std::string& version = LanguageString(*resources, kStringLanguageVersion);
    if (version != kLanguageVersion) {
        // The found version is cut to 259 characters and the name to 19.
        const std::string found = version.substr(0, 259);
        const std::string name = LanguageString(*resources, kStringLanguageName).substr(0, 19);
        return LanguageLoadFailure(std::string("Outdated ruxo.lng! (expected '") +
                                   kLanguageVersion + "', found '" + found + "', " + name +
                                   ") Exiting...");
    }
    return std::shared_ptr<const LanguageResources>(std::move(resources));
}

const std::string& LanguageString(const LanguageResources& resources, std::uint16_t id) {
    auto it = resources.strings.find(id);
    return it != resources.strings.end() ? it->second : kEmpty;
}

const std::vector<MenuEntry>* LanguageMenu(const LanguageResources& resources, std::uint16_t id) {
    auto it = resources.menus.find(id);
    return it != resources.menus.end() ? &it->second : nullptr;
}

const std::map<std::uint16_t, std::string>* LanguageDialog(const LanguageResources& resources,
                                                           std::uint16_t id) {
    auto it = resources.dialogs.find(id);
    return it != resources.dialogs.end() ? &it->second : nullptr;
}

void SetProgramLanguage(std::shared_ptr<const LanguageResources> resources) {
    Lock<Mutex> guard(g_language_lock);
    g_language = std::move(resources);
}

std::shared_ptr<const LanguageResources> ProgramLanguage() {
    Lock<Mutex> guard(g_language_lock);
    return g_language;
}

std::string ProgramString(std::uint16_t id) {
    auto language = ProgramLanguage();
    // A copy is returned, so the text stays valid after the local snapshot is released.
    return language ? LanguageString(*language, id) : std::string();
}

}  // namespace ruxo
