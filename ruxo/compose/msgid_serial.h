// MSGID serials that are never issued twice on one setup. A serial is the
// current time in seconds unless that is at or below the last one issued,
// then the last one plus one. The last serial is kept in a small file in the
// setup directory (8 bytes: the serial and its complement, little-endian),
// read and rewritten in place under an exclusive lock on the file, so that
// it survives restarts and two copies of the program on one setup never
// hand out the same serial. A file whose two halves disagree is damaged and
// ignored. Without a usable file the serials are still unique within this
// run.
#pragma once

#include <cstdint>
#include <string>

namespace ruxo {

inline constexpr const char* kSerialFileName = "ruxo.ser";

// Reserves `count` consecutive serials (count >= 1) and returns the first.
// `directory` ends with '/'. `error`, when given, receives why the file
// could not be used (the serials are then unique within the run only).
std::uint32_t ReserveMsgidSerials(const std::string& directory, std::uint32_t now,
                                  std::uint32_t count, std::string* error = nullptr);

// The setup directory the program keeps its serial file in (the start
// directory, set at start-up; the current directory until then).
void SetMsgidSerialDirectory(const std::string& directory);
std::string MsgidSerialDirectory();

// Forgets the in-process memory of the last serial (tests).
void ResetMsgidSerialMemory();

}  // namespace ruxo
