#include "lists/message_ops.h"

#include <strings.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "access/area_access.h"
#include "access/charset.h"
#include "access/fenrix_binding.h"
#include "access/message_load.h"
#include "access/text_sets.h"
#include "compose/short_date.h"
#include "compose/text_layout.h"
#include "core/area_record.h"
#include "core/net_address.h"
#include "core/utf8_text.h"
#include "lists/code_page_case.h"
#include "lists/header_reader.h"

namespace ruxo {
namespace {

constexpr std::uint32_t kNoNumber = 0;
constexpr std::uint32_t kBad = static_cast<std::uint32_t>(-1);
constexpr std::size_t kSeparatorWidth = 80;
// Widest line of an export: the text is laid out 80 characters wide.
constexpr int kExportWidth = 80;

// Whether a kludge text (after its 0x01) is a CHRS, CHARSET or CODEPAGE
// kludge, whatever set it names.
bool IsCharsetKludge(std::string_view k) {
    const std::size_t colon = k.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = k.substr(0, colon);
    for (const char* kludge : {"CHRS", "CHARSET", "CODEPAGE"})
        if (name.size() == std::strlen(kludge) &&
            strncasecmp(name.data(), kludge, name.size()) == 0)
            return true;
    return false;
}

// A header field converted like the text, cut to its size between two
// characters.
void ConvertField(char* field, std::size_t size, TextSet from, TextSet to) {
    const std::string_view bytes(field, strnlen(field, size));
    std::string converted;
    if (TextSetCode(from) != 0 && TextSetCode(to) != 0)
        converted = ConvertedCharset(TextSetCode(from), TextSetCode(to), bytes);
    else
        converted = EncodeText(to, TextToUtf8(from, bytes)).bytes;
    std::string_view kept(converted);
    kept = to == TextSet::Utf8 ? Utf8Prefix(kept, size - 1) : kept.substr(0, size - 1);
    std::memset(field, 0, size);
    std::memcpy(field, kept.data(), kept.size());
}

// Splits control information into its kludges (text after each 0x01).
std::vector<std::string_view> Kludges(std::string_view control) {
    std::vector<std::string_view> out;
    std::size_t at = control.find('\x01');
    while (at != std::string_view::npos) {
        const std::size_t next = control.find('\x01', at + 1);
        out.push_back(
            control.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
    }
    return out;
}

std::string Separator() { return std::string(kSeparatorWidth, '\xC4') + "\r\n"; }

std::string OwnAddressText(int area) {
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
    const NetAddress* aka = rec ? AkaAt(rec->aka_index) : nullptr;
    if (aka == nullptr) aka = AkaAt(0);
    return aka ? FormatNetAddress(*aka) : std::string();
}

// An area opened by the operation; locked for the time of the bulk work.
struct OpenedArea {
    AreaHandle* handle = nullptr;
    bool locked = false;
    bool failed = false;
    bool squish = false;
    // Kills still to do: number -> unique id (duplicates collapse).
    std::map<std::uint32_t, std::uint32_t> kills;
};

class AreaSet {
public:
    ~AreaSet() { CloseAll(); }

    // The open handle of an area (AREA_OPEN for sources, AREA_OPEN_OR_CREATE
    // for a destination); null when it cannot be opened.
    OpenedArea* Get(int index, bool create) {
        auto it = areas_.find(index);
        if (it != areas_.end()) return it->second.failed ? nullptr : &it->second;
        OpenedArea& a = areas_[index];
        const AreaRecord* rec = AreaAt(static_cast<std::size_t>(index));
        if (rec == nullptr) {
            a.failed = true;
            return nullptr;
        }
        a.squish = (rec->type & TYPE_SQUISH) != 0;
        a.handle = OpenArea(AreaOpenPath(static_cast<std::size_t>(index)).c_str(),
                            create ? AREA_OPEN_OR_CREATE : AREA_OPEN, rec->type);
        if (a.handle == nullptr) {
            a.failed = true;
            return nullptr;
        }
        // The bulk work keeps the index in memory and other writers (the
        // tosser) out until it is done; without the lock it still works,
        // message by message.
        a.locked = (a.squish || (rec->type & TYPE_JAM) != 0) && AreaLock(a.handle) == 0;
        return &a;
    }

    std::map<int, OpenedArea>& All() { return areas_; }

    void CloseAll() {
        for (auto& [index, a] : areas_) {
            if (a.handle == nullptr) continue;
            if (a.locked) AreaUnlock(a.handle);
            AreaClose(a.handle);
            a.handle = nullptr;
        }
        areas_.clear();
    }

private:
    std::map<int, OpenedArea> areas_;
};

// The message number of a reference in an open area: its number when that
// still carries its unique id, else the unique id looked up; 0 when gone.
std::uint32_t FindNumber(AreaHandle* area, const MessageRef& ref) {
    if (ref.uid == 0) {
        if (ref.number == 0 || ref.number > area->highest_message) return kNoNumber;
        return ref.number;
    }
    if (ref.number != 0 && ref.number <= area->highest_message &&
        NumToUid(area, ref.number) == ref.uid)
        return ref.number;
    const std::uint32_t n = UidToNum(area, ref.uid, UID_EXACT);
    return n == kBad ? kNoNumber : n;
}

bool ReadWhole(AreaHandle* area, std::uint32_t number, MessageHeader& header, std::string& text,
               std::string& control) {
    MessageHandle* msg = MsgOpen(area, OPEN_READ, number);
    if (msg == nullptr) return false;
    std::uint32_t tlen = MsgTextLen(msg);
    std::uint32_t clen = MsgCtrlLen(msg);
    // A length from disk is only a hint: never more than the loader takes.
    tlen = tlen == kBad ? 0 : std::min(tlen, kMaxLoadedText);
    clen = clen == kBad ? 0 : std::min(clen, kMaxLoadedControl);
    std::vector<char> t(tlen + 1, '\0');
    std::vector<char> c(clen + 1, '\0');
    const std::int32_t got = MsgRead(msg, &header, 0, tlen, t.data(), clen, c.data());
    MsgClose(msg);
    if (got < 0) return false;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(got), tlen);
    text.assign(t.data(), n);
    control.assign(c.data(), strnlen(c.data(), clen));
    return true;
}

// Writes a prepared copy as a new message; the failure text or null.
const char* WriteCopy(AreaHandle* dest, const PreparedCopy& copy) {
    MessageHandle* msg = MsgOpen(dest, OPEN_CREATE, 0);
    if (msg == nullptr) return kUnableCreateMessage;
    const auto tlen = static_cast<std::uint32_t>(copy.text.size() + 1);
    const auto clen = copy.control.empty() ? 0 : static_cast<std::int32_t>(copy.control.size() + 1);
    const bool written = MsgWrite(msg, 0, &copy.header, copy.text.c_str(), tlen, tlen, clen,
                                  copy.control.c_str()) == 0;
    // Only a message that was written and closed counts as copied.
    const bool closed = MsgClose(msg) == 0;
    return written && closed ? nullptr : kUnableWriteMessage;
}

void Lower(OperationJob& job) {
    const long left = --job.remaining;
    if (job.progress) job.progress(left);
}

void Fail(OperationJob& job, const MessageRef& ref, const char* text) {
    job.failures.push_back({ref, text});
}

// Kills what was collected, highest number first in each area, so that the
// numbers of the rest stay as they are. A delete counts its messages down
// here and stops when cancelled, so it kills one at a time; a move kills the
// source of every copy it made, all of an area's in one change of a Squish
// base when the library can, else one by one.
void KillPending(OperationJob& job, AreaSet& areas) {
    const bool deleting = job.op == MessageOp::Delete;
    for (auto& [index, a] : areas.All()) {
        if (a.handle == nullptr) continue;
        bool batched = false;
        if (!deleting && a.squish && a.kills.size() > 1) {
            std::vector<std::uint32_t> numbers;
            numbers.reserve(a.kills.size());
            for (const auto& kill : a.kills) numbers.push_back(kill.first);
            batched = KillMessages(a.handle, numbers.data(),
                                   static_cast<std::uint32_t>(numbers.size())) == 0;
        }
        for (auto it = a.kills.rbegin(); it != a.kills.rend(); ++it) {
            if (deleting) {
                if (job.cancel) {
                    job.cancelled = true;
                    return;
                }
                Lower(job);
            }
            const MessageRef ref{it->second, it->first, index};
            std::uint32_t number = it->first;
            // One by one, each message is found again by its unique id: a
            // refused batch may have been cut short by a failed write.
            if (!batched && !deleting) number = FindNumber(a.handle, ref);
            if (batched || (number != kNoNumber && MsgKill(a.handle, number) == 0)) {
                job.removed.push_back({index, it->first, it->second});
                ++job.completed;
            } else {
                Fail(job, ref, kUnableDeleteMessage);
            }
        }
        a.kills.clear();
    }
}

void RunCopyOrMove(OperationJob& job) {
    const bool move = job.op == MessageOp::Move;
    AreaSet areas;
    OpenedArea* dest = areas.Get(job.destination, true);
    const AreaRecord* dest_rec = AreaAt(static_cast<std::size_t>(job.destination));
    if (dest == nullptr) {
        // Nothing can be written: every message stays where it is.
        job.failures.push_back({MessageRef{0, 0, job.destination}, kUnableDestinationArea});
        for (const MessageRef& ref : job.refs) {
            if (job.cancel) {
                job.cancelled = true;
                break;
            }
            Lower(job);
            Fail(job, ref, kUnableDestinationArea);
        }
        return;
    }
    const std::string note = CopyNote(move, OwnAddressText(job.destination));
    const TextSet dest_set = TextSetOfAreaCode(AreaCharset(*dest_rec));
    for (const MessageRef& ref : job.refs) {
        if (job.cancel) {
            job.cancelled = true;
            break;
        }
        Lower(job);
        if (move && ref.area == job.destination) continue;  // already there
        OpenedArea* src = ref.area == job.destination ? dest : areas.Get(ref.area, false);
        if (src == nullptr) {
            Fail(job, ref, kUnableSourceArea);
            continue;
        }
        const std::uint32_t number = FindNumber(src->handle, ref);
        MessageHeader header{};
        std::string text, control;
        if (move && number != kNoNumber && src->kills.count(number) != 0) continue;  // twice
        if (number == kNoNumber || !ReadWhole(src->handle, number, header, text, control)) {
            Fail(job, ref, kUnableSourceMessage);
            continue;
        }
        const PreparedCopy copy = PrepareCopy(header, text, control, note, dest_set);
        if (const char* error = WriteCopy(dest->handle, copy)) {
            Fail(job, ref, error);
            continue;
        }
        if (!job.destination_written) {
            job.destination_written = true;
            MarkAreaWritten(static_cast<std::size_t>(job.destination));
        }
        if (move)
            src->kills.emplace(number, ref.uid != 0 ? ref.uid : NumToUid(src->handle, number));
        else
            ++job.completed;
    }
    KillPending(job, areas);
}

void RunDelete(OperationJob& job) {
    AreaSet areas;
    for (const MessageRef& ref : job.refs) {
        if (job.cancel) {
            job.cancelled = true;
            return;
        }
        OpenedArea* area = areas.Get(ref.area, false);
        const std::uint32_t number = area ? FindNumber(area->handle, ref) : kNoNumber;
        if (number != kNoNumber) {
            // Counted down when it is killed; the same message twice only once.
            if (!area->kills
                     .emplace(number, ref.uid != 0 ? ref.uid : NumToUid(area->handle, number))
                     .second)
                Lower(job);
            continue;
        }
        Lower(job);
        Fail(job, ref, area == nullptr ? "Unable to open source area!" : kUnableDeleteMessage);
    }
    KillPending(job, areas);
}

std::string DescriptionOf(int area) {
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(area));
    return rec ? std::string(FieldText(rec->description, sizeof rec->description)) : std::string();
}

// The area of each message in turn, opened once for a run of messages of
// the same area.
class ExportSource {
public:
    ~ExportSource() {
        if (area_ != nullptr) AreaClose(area_);
    }
    AreaHandle* For(int index) {
        if (index == open_index_ && area_ != nullptr) return area_;
        if (area_ != nullptr) AreaClose(area_);
        area_ = nullptr;
        open_index_ = index;
        if (const AreaRecord* rec = AreaAt(static_cast<std::size_t>(index)))
            area_ = OpenArea(AreaOpenPath(static_cast<std::size_t>(index)).c_str(), AREA_OPEN,
                             rec->type);
        return area_;
    }

private:
    int open_index_ = -1;
    AreaHandle* area_ = nullptr;
};

// Whether a message may hold characters the file's set lacks: its set is
// read from its control information first, so a message in IBM PC or one of
// the converter's sets (which export writes through IBM PC) is not loaded
// twice.
bool MayLoseInExport(AreaHandle* area, const MessageRef& ref, TextSet file_set) {
    const std::uint32_t number = FindNumber(area, ref);
    if (number == kNoNumber) return false;  // reported when it is written
    MessageHeader header{};
    TextSet named = TextSet::None;
    AreaHandleReader reader(area);
    if (!reader.ReadHeaderAndSet(number, header, named)) return false;
    const AreaRecord* rec = AreaAt(static_cast<std::size_t>(ref.area));
    const TextSet shown =
        ShownTextSet(TextSet::None, named, rec != nullptr ? rec->flags & AREA_CHARSET_MASK : 0,
                     DefaultTextSet());
    return TextSetCode(shown) == 0 && shown != file_set;
}

// The characters the file's set lacks in the messages to export, each once
// in the order met. Stops early (cancelled) when the cancel flag is set.
std::u32string LostInExport(OperationJob& job, bool& cancelled) {
    const ExportOptions& o = job.export_options;
    std::u32string lost;
    ExportSource source;
    bool first = true;
    for (const MessageRef& ref : job.refs) {
        if (job.cancel) {
            cancelled = true;
            break;
        }
        const bool header = first || !o.header_once;
        first = false;
        AreaHandle* area = source.For(ref.area);
        if (area == nullptr || !MayLoseInExport(area, ref, o.file_set)) continue;
        if (OpenMessagePtr m = LoadForOutput(area, ref, kExportWidth))
            ExportRecord(*m, DescriptionOf(ref.area), header, o, &lost);
    }
    return lost;
}

void RunExport(OperationJob& job) {
    ExportOptions& o = job.export_options;
    if (o.file_set == TextSet::None) o.file_set = TextSet::Cp437;
    // Records added to a file that holds some are written in its set.
    if (o.append)
        if (const TextSet existing = ExportFileSet(o.path); existing != TextSet::None)
            o.file_set = existing;
    if (o.file_set != TextSet::Utf8) {
        bool cancelled = false;
        ExportLoss loss;
        loss.characters = LostInExport(job, cancelled);
        if (cancelled) {
            job.cancelled = true;
            return;
        }
        if (!loss.characters.empty()) {
            loss.file_set = o.file_set;
            // A file already holding records keeps its set.
            loss.may_switch = !o.append || ExportFileSet(o.path) == TextSet::None;
            const TextSet chosen = job.export_loss   ? job.export_loss(loss)
                                   : loss.may_switch ? TextSet::Utf8
                                                     : o.file_set;
            if (chosen == TextSet::None || (chosen == TextSet::Utf8 && !loss.may_switch)) {
                job.cancelled = true;
                return;
            }
            o.file_set = chosen;
        }
    }
    std::FILE* f = std::fopen(o.path.c_str(), o.append ? "ab" : "wb");
    if (f == nullptr) {
        job.failures.push_back({MessageRef{}, kUnableOpenFile});
        return;
    }
    ExportSource source;
    bool first = true;
    for (const MessageRef& ref : job.refs) {
        if (job.cancel) {
            job.cancelled = true;
            break;
        }
        Lower(job);
        AreaHandle* area = source.For(ref.area);
        if (area == nullptr) {
            Fail(job, ref, kUnableSourceArea);
            continue;
        }
        OpenMessagePtr m = LoadForOutput(area, ref, kExportWidth);
        if (!m) {
            Fail(job, ref, kUnableSourceMessage);
            continue;
        }
        const std::string record =
            ExportRecord(*m, DescriptionOf(ref.area), first || !o.header_once, o);
        // One record at a time, so that the file always ends with a whole one.
        if (std::fwrite(record.data(), 1, record.size(), f) != record.size() ||
            std::fflush(f) != 0) {
            Fail(job, ref, kUnableWriteFile);
            break;
        }
        first = false;
        ++job.completed;
    }
    if (std::fclose(f) != 0) job.failures.push_back({MessageRef{}, kUnableWriteFile});
}

}  // namespace

OpenMessagePtr LoadForOutput(AreaHandle* area, const MessageRef& ref, int width) {
    if (!AreaUsable(area)) return nullptr;
    const std::uint32_t number = FindNumber(area, ref);
    if (number == kNoNumber) return nullptr;
    // Read as the message window reads it, but without marking anything.
    LoadRules rules = RulesForArea(static_cast<std::size_t>(ref.area), kDecodeOff);
    rules.own_name_count = 0;
    OpenMessagePtr m = LoadMessage(area, number, false, rules);
    if (!m) return nullptr;
    // The set the message is shown in; the converter's sets go into the
    // program's own, names and subject with the text, as before. Every
    // other set keeps its bytes and text_set says which it is.
    const TextSet set = ShownTextSet(TextSet::None, m->text_set,
                                     rules.area_flags & AREA_CHARSET_MASK, DefaultTextSet());
    if (const std::uint32_t code = TextSetCode(set); code != 0 && code != CHARSET_IBMPC) {
        for (TextLine* l = m->first_line; l; l = l->next)
            ConvertCharset(code, CHARSET_IBMPC, l->text);
        ConvertField(m->from_name, sizeof m->from_name, set, TextSet::Cp437);
        ConvertField(m->to_name, sizeof m->to_name, set, TextSet::Cp437);
        ConvertField(m->subject, sizeof m->subject, set, TextSet::Cp437);
    }
    m->text_set = TextSetCode(set) != 0 ? TextSet::Cp437 : set;
    // One column per character: a byte that continues a UTF-8 character
    // takes none, so no line is cut inside one.
    WidthTable widths;
    widths.fill(1);
    if (set == TextSet::Utf8)
        for (int b = 0x80; b < 0xC0; ++b) widths[static_cast<std::size_t>(b)] = 0;
    WrapForDisplay(*m, widths, width + 1, false);
    return m;
}

std::string CopyNote(bool move, std::string_view own_address) {
    std::string note = move ? " * moved by Ruxo/32 1.13c3 @" : " * copied by Ruxo/32 1.13c3 @";
    note += own_address;
    note += "\r\r";
    return note;
}

std::string ConvertText(TextSet from, TextSet to, std::string_view text) {
    // Between the converter's own four sets its tables apply.
    if (TextSetCode(from) != 0 && TextSetCode(to) != 0)
        return ConvertedCharset(TextSetCode(from), TextSetCode(to), text);
    // Any other pair goes through Unicode. A soft line break is a blank to
    // every reader; kept as the byte it would be a letter in some sets.
    std::string source(text);
    if (SoftCrIsBreak(from)) std::replace(source.begin(), source.end(), '\x8D', ' ');
    return EncodeText(to, TextToUtf8(from, source)).bytes;
}

PreparedCopy PrepareCopy(const MessageHeader& header, std::string_view text,
                         std::string_view control, std::string_view note, TextSet destination) {
    PreparedCopy out;
    out.header = header;
    out.header.reply_to = 0;
    std::memset(static_cast<void*>(&out.header.replies), 0, sizeof out.header.replies);
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    out.text.reserve(note.size() + text.size());
    out.text.append(note);
    out.text.append(text);
    out.control.assign(control.substr(0, control.find('\0')));
    if (destination == TextSet::None) destination = TextSet::Cp437;
    // The set the message is read in: the last kludge naming one.
    const TextSet from = TextSetOfControl(out.control);
    if (from != TextSet::None && from != destination) {
        out.text = ConvertText(from, destination, out.text);
        // The names and the subject are in the message's set as well.
        ConvertField(out.header.from, sizeof out.header.from, from, destination);
        ConvertField(out.header.to, sizeof out.header.to, from, destination);
        ConvertField(out.header.subject, sizeof out.header.subject, from, destination);
        // Every kludge naming a set goes: two different ones would contradict.
        std::string kept;
        for (std::string_view k : Kludges(out.control)) {
            if (IsCharsetKludge(k)) continue;
            kept += '\x01';
            kept += k;
        }
        kept += ChrsKludgeOf(destination);
        out.control = std::move(kept);
    }
    return out;
}

std::string FillText(std::string_view format, const std::vector<std::string_view>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < args.size()) out += args[next];
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string ExportRecord(const OpenMessage& m, std::string_view area_description, bool with_header,
                         const ExportOptions& o, std::u32string* lost) {
    const TextSet file = o.file_set == TextSet::None ? TextSet::Cp437 : o.file_set;
    const TextSet message = m.text_set == TextSet::None ? TextSet::Cp437 : m.text_set;
    // Text in `from` as the file's set holds it; what it lacks becomes '?'.
    auto in_file = [&](TextSet from, std::string_view text) -> std::string {
        if (from == file) return std::string(text);
        EncodedText e = EncodeText(file, TextToUtf8(from, text));
        if (lost != nullptr)
            for (const char32_t c : e.missing)
                if (lost->find(c) == std::u32string::npos) lost->push_back(c);
        return std::move(e.bytes);
    };
    auto own = [&](std::string_view text) { return in_file(TextSet::Cp437, text); };
    auto msg = [&](std::string_view text) { return in_file(message, text); };
    const std::string separator = own(Separator());
    std::string out = separator;
    out += own("[");
    out += own(area_description);
    out += own("]\r\n");
    if (with_header) {
        const std::string from = FormatNetAddress(m.from_address);
        const std::string to = FormatNetAddress(m.to_address);
        const std::string from_name = msg(FieldText(m.from_name, sizeof m.from_name));
        const std::string to_name = msg(FieldText(m.to_name, sizeof m.to_name));
        const std::string subject = msg(FieldText(m.subject, sizeof m.subject));
        out += FillText(own(o.from_format), {from_name, from});
        out += "\r\n";
        out += FillText(own(o.to_format), {to_name, to});
        out += "\r\n";
        out += FillText(own(o.subject_format), {subject});
        out += "\r\n";
        out += own(FormatShortDate(m.written, o.date_order, o.date_separator, o.date_format));
        out += "\r\n";
        out += separator;
    }
    for (const TextLine* l = m.first_line; l; l = l->next) {
        if (l->kludge || l->seen_by || l->path) {
            if (o.control_lines) out += msg(l->text);
            continue;
        }
        std::string_view t = l->text;
        if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
        out += msg(t);
        out += "\r\n";
    }
    out += "\r\n";
    out += separator;
    out += "\r\n";
    return out;
}

TextSet ExportFileSet(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return TextSet::None;
    constexpr std::size_t kSample = 64 * 1024;
    std::string sample(kSample, '\0');
    sample.resize(std::fread(sample.data(), 1, sample.size(), f));
    std::fclose(f);
    const bool cut = sample.size() == kSample;
    if (sample.empty()) return TextSet::None;
    bool high = false;
    for (std::size_t i = 0; i < sample.size();) {
        const auto b = static_cast<unsigned char>(sample[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        const Utf8Char c = DecodeUtf8At(sample, i);
        // A character cut by the end of the sample is no fault of the file.
        const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (c.code == U'\uFFFD' && c.length == 1) {
            if (cut && b >= 0xC2 && b <= 0xF4 && i + want > sample.size()) break;
            return TextSet::Cp437;
        }
        i += c.length;
    }
    return high ? TextSet::Utf8 : TextSet::Cp437;
}

void RunOperation(OperationJob& job) {
    job.running = true;
    job.remaining = static_cast<long>(job.refs.size());
    job.failures.clear();
    job.removed.clear();
    job.completed = 0;
    job.cancelled = false;
    switch (job.op) {
        case MessageOp::Copy:
        case MessageOp::Move: RunCopyOrMove(job); break;
        case MessageOp::Delete: RunDelete(job); break;
        case MessageOp::Export: RunExport(job); break;
    }
    job.running = false;
}

void OperationThread::Start(std::shared_ptr<OperationJob> job, std::function<void()> finished) {
    Join();
    job->running = true;
    thread_ = std::thread([job, finished = std::move(finished)] {
        RunOperation(*job);
        if (finished) finished();
    });
}

void OperationThread::Join() {
    if (thread_.joinable()) thread_.join();
}

BrowseListAfter ApplyRemovals(std::vector<std::uint32_t> numbers, long position, bool squish,
                              int area, const std::vector<RemovedMessage>& removed) {
    BrowseListAfter out;
    out.numbers = std::move(numbers);
    out.position = position;
    for (const RemovedMessage& r : removed) {
        if (r.area != area) continue;
        long at = -1;
        if (squish) {
            if (r.number >= 1 && r.number <= out.numbers.size())
                at = static_cast<long>(r.number) - 1;
        } else {
            auto it = std::lower_bound(out.numbers.begin(), out.numbers.end(), r.number);
            if (it != out.numbers.end() && *it == r.number) at = it - out.numbers.begin();
        }
        if (at < 0) continue;
        out.numbers.erase(out.numbers.begin() + at);
        // Squish numbers are positions: the messages behind move down.
        if (squish)
            for (std::size_t i = static_cast<std::size_t>(at); i < out.numbers.size(); ++i)
                out.numbers[i] = static_cast<std::uint32_t>(i + 1);
        out.changed = true;
        if (at == out.position)
            out.shown_gone = true;
        else if (at < out.position)
            --out.position;
    }
    return out;
}

ShownAfter AfterRemovals(BrowseListAfter& list) {
    if (!list.changed) return ShownAfter::Nothing;
    if (list.numbers.empty()) {
        list.position = -1;
        return ShownAfter::ClearWindow;
    }
    if (!list.shown_gone) return ShownAfter::Nothing;
    list.position = std::min<long>(std::max<long>(list.position, 0),
                                   static_cast<long>(list.numbers.size()) - 1);
    return ShownAfter::ShowPosition;
}

}  // namespace ruxo
