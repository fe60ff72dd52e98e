// Loading one message into an OpenMessage: its header (marking it received
// when it is addressed to one of the user's names, and read when asked),
// then its control information and text as one list of display lines with
// line ends decoded, the optional ROT13 view applied, every line classified
// (kludge, PATH, SEEN-BY, quote) and the kludges interpreted: MSGID, REPLY,
// REPLYADDR, REPLYTO, CHRS/CHARSET, and the origin line's address in echo
// areas.
//
// The lines are not wrapped here; the caller converts their character set
// and lays them out for the read view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "access/open_message.h"
#include "fenrix32.h"

namespace ruxo {

// Decoding of the read view: 0 off, 1 ROT13.
inline constexpr int kDecodeOff = 0;
inline constexpr int kDecodeRot13 = 1;

// Texts longer than this are cut when loaded, control information longer
// than kMaxLoadedControl likewise; a damaged length can therefore never
// make the program reserve gigabytes.
inline constexpr std::uint32_t kMaxLoadedText = 32u * 1024 * 1024;
inline constexpr std::uint32_t kMaxLoadedControl = 1024 * 1024;

// What the loader takes from the configuration. The defaults come from the
// process-wide settings (user names, read marker); tests set their own.
struct LoadRules {
    const char (*own_names)[36] = nullptr;  // the user's names
    int own_name_count = 0;
    std::uint32_t read_marker = 0;  // attribute bits set on messages read (may be 0)
    std::uint32_t area_flags = 0;   // KIND_ECHO, KIND_NET of the area
    int decode_mode = kDecodeOff;
};

// Rules for area `area_index` from the settings and the area table, with
// the given decoding mode.
LoadRules RulesForArea(std::size_t area_index, int decode_mode);

// The set in which the lists show the names and subjects of area
// `area_index`, whose kludges they do not read: the area's configured set,
// else the default set.
TextSet AreaTextSet(std::size_t area_index);

// The set a message of area `area_index` is shown in when its kludges name
// `named` (None when they name none): that one, else AreaTextSet.
TextSet AreaMessageTextSet(std::size_t area_index, TextSet named);

// Opens message `number` of `area` for reading and writing and reads its
// header into a new record. Marks it received when it is addressed to one of
// the own names (note alarm), marks it read when `mark_read` is set and none
// of the read-marker bits is (then *changed is set), and writes the header
// back when either happened ("Unable to update message !" when that fails;
// the record is still returned). Null when the message cannot be opened or
// its header cannot be read. On success *handle holds the open message,
// which the caller closes.
OpenMessagePtr LoadHeader(AreaHandle* area, std::uint32_t number, bool mark_read,
                          const LoadRules& rules, bool* changed, MessageHandle** handle);

// LoadHeader, then the control information and the text as the record's
// lines. The message is closed again. Null when it cannot be read.
OpenMessagePtr LoadMessage(AreaHandle* area, std::uint32_t number, bool mark_read,
                           const LoadRules& rules, bool* changed = nullptr);

// Decodes line ends in place: a soft CR (0x8D) becomes a blank, CR LF
// becomes LF, any other CR becomes LF; with kDecodeRot13 every letter A-Z
// and a-z is rotated by 13. In a character set whose 0x8D is a letter
// (MAC: c cedilla; CP866: capital EN) or part of a character (UTF-8) the
// byte stays as it is.
void DecodeText(std::string& text, int decode_mode, bool soft_cr_is_letter = false);

// The character set named by the last CHRS or CHARSET kludge among the lines
// of a raw message (kludge lines start with 0x01 at the start of a line), or
// 0 when there is none; the names and rules of the kludge's interpretation.
std::uint32_t CharsetOfKludgeLines(std::string_view raw);

// Turns decoded text (kludge lines first, each starting with 0x01) into the
// record's lines with their flags, and takes the kludge values into the
// record.
void BuildLines(OpenMessage& message, const std::string& decoded, const LoadRules& rules);

// The kludge lines of a control-information string ("\x01A\x01B" ->
// "\x01A\n\x01B\n").
std::string ControlToLines(const char* control, std::size_t length);

}  // namespace ruxo
