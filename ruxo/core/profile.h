// Profiles: application -> key -> bytes, kept in files of the OS/2 profile
// layout so that a profile brought from an OS/2 system opens here.
//
// File layout (all integers little-endian):
//   header, 20 bytes:  u32 0xFFFFFFFF, u32 offset of the first application
//                      (0 = none), u32 file length, u32 0, u32 0
//   application, 20:   u32 next application (0 = last), u32 first key
//                      (0 = none), u32 0, u16 name length incl. NUL (twice),
//                      u32 offset of the name
//   key, 24:           u32 next key (0 = last), u32 0, u16 name length incl.
//                      NUL (twice), u32 offset of the name, u16 value length
//                      (twice), u32 offset of the value
// The writer lays out each application record, its name, then each key
// record followed by its name and value.
//
// The whole profile is held in memory; every write rewrites the file through
// a temporary file in the same directory, flushed and renamed over the old
// one. Between PrfHoldWrites(h, true) and PrfHoldWrites(h, false) writes only
// change memory and the file is rewritten once at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"

namespace ruxo {

struct Profile;
using HINI = Profile*;

inline constexpr uint32_t kPrfMaxValue = 65535;

// Opens a profile; a missing file is an empty profile, created at the first
// write. A damaged or unreadable file gives a null handle and the reason,
// naming the file, in `error`.
HINI PrfOpenProfile(const std::string& path, std::string* error = nullptr);
// Writes what is pending and frees the handle. Fails, naming the file, when
// that last write failed.
Status PrfCloseProfile(HINI h);
const std::string& PrfPath(HINI h);

// Copies up to *size bytes of the value into `buf` and sets *size to the
// number copied. False when the key is missing. With a null app, the names
// of all applications; with a null key, the names of the application's keys;
// each name NUL-terminated, the list ending with an extra NUL.
bool PrfQueryProfileData(HINI h, const char* app, const char* key, void* buf, uint32_t* size);
// The value's size (or that of the name list, as above). False when missing.
bool PrfQueryProfileSize(HINI h, const char* app, const char* key, uint32_t* size);
// Copies the value (or `def` when missing; "" for a null default) into buf,
// always NUL-terminated when bufSize > 0. Returns the bytes copied including
// the NUL.
uint32_t PrfQueryProfileString(HINI h, const char* app, const char* key, const char* def, char* buf,
                               uint32_t bufSize);
// Writes a value. A null `data` deletes the key, a null key deletes the whole
// application. Fails, saying why and naming the file, for a value over 65535
// bytes, a missing app name, or when the file could not be written (memory
// keeps the change and the next write tries again).
Status PrfWriteProfileData(HINI h, const char* app, const char* key, const void* data,
                           uint32_t size);
// Writes a string with its NUL; a null string deletes the key.
Status PrfWriteProfileString(HINI h, const char* app, const char* key, const char* str);

// Convenience forms for C++ callers.
std::vector<std::string> PrfApplications(HINI h);
std::vector<std::string> PrfKeys(HINI h, const std::string& app);
bool PrfGet(HINI h, const std::string& app, const std::string& key, std::string* value);

// Groups many writes into one rewrite of the file. Releasing the last hold
// writes the file and returns how that went.
Status PrfHoldWrites(HINI h, bool hold);

// The serialised file image and its parser (used by the tools and tests).
struct PrfKeyData {
    std::string name;
    std::string value;
};
struct PrfAppData {
    std::string name;
    std::vector<PrfKeyData> keys;
};
std::string PrfSerialize(const std::vector<PrfAppData>& apps);
// False with a reason when the image is damaged; never reads out of bounds.
bool PrfParse(const std::string& image, std::vector<PrfAppData>* apps, std::string* reason);

// For tests: make the next file write fail after this many bytes (-1 = off).
void PrfFailNextWriteAfter(long bytes);

}  // namespace ruxo
