// Internal interface of the *.MSG engine: the stored 190-byte header and its
// conversion, date texts, message file names and the engine's settings.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "fenrix32.h"

namespace fenrix {

static_assert(std::endian::native == std::endian::little,
              "stored records are read and written in host order");

// The first 190 bytes of every message file (FidoNet stored message).
struct __attribute__((packed)) StoredMsgHeader {
    char from[36];
    char to[36];
    char subject[72];
    char date_text[20];
    uint16_t times_read;  // carries the origin point (with cost as its check)
    uint16_t dest_node;
    uint16_t orig_node;
    uint16_t cost;
    uint16_t orig_net;
    uint16_t dest_net;
    DosStamp written;
    DosStamp arrived;
    uint16_t reply_to;
    uint16_t attributes;
    uint16_t next_reply;
};
static_assert(sizeof(StoredMsgHeader) == 190);
static_assert(offsetof(StoredMsgHeader, to) == 36);
static_assert(offsetof(StoredMsgHeader, subject) == 72);
static_assert(offsetof(StoredMsgHeader, date_text) == 144);
static_assert(offsetof(StoredMsgHeader, times_read) == 164);
static_assert(offsetof(StoredMsgHeader, dest_node) == 166);
static_assert(offsetof(StoredMsgHeader, orig_node) == 168);
static_assert(offsetof(StoredMsgHeader, cost) == 170);
static_assert(offsetof(StoredMsgHeader, orig_net) == 172);
static_assert(offsetof(StoredMsgHeader, dest_net) == 174);
static_assert(offsetof(StoredMsgHeader, written) == 176);
static_assert(offsetof(StoredMsgHeader, arrived) == 180);
static_assert(offsetof(StoredMsgHeader, reply_to) == 184);
static_assert(offsetof(StoredMsgHeader, attributes) == 186);
static_assert(offsetof(StoredMsgHeader, next_reply) == 188);

constexpr uint32_t kStoredHeaderSize = sizeof(StoredMsgHeader);

// Highest message number an area may hold; the values above are the
// relative numbers NUM_CUR, NUM_PREV and NUM_NEXT.
constexpr uint32_t kMaxMsgNumber = 0xFFFFFFFCu;

// Converts a header into its stored form (date text formatted from the
// written stamp when the header has none; origin point in times read/cost).
void StoredFromHeader(const MessageHeader* h, StoredMsgHeader* s);

// Converts a stored header into a MessageHeader: zones = default zone,
// points 0 except the origin point carried in times read/cost, stamps that
// are not plausible parsed from the date text, control characters in the
// names and subject replaced by blanks. `s` gets its text fields
// NUL-terminated (and an empty date text filled in, see ParseDateText).
void HeaderFromStored(StoredMsgHeader* s, MessageHeader* h);

// Writes the FidoNet date text "dd Mon yy  hh:mm:ss" of a stamp (20 bytes
// with the NUL).
void FormatDateText(DosStamp stamp, char out[20]);

// Parses a date text into a stamp. An empty text is filled with the current
// local time and gives 1 January 1980 00:00:00, as does a text that matches
// none of the known forms.
DosStamp ParseDateText(char text[20]);

// Is a stored stamp believable (1987..2030, valid day, hour and minute)?
bool StampPlausible(DosStamp s);

// DosStamp of the current local time.
DosStamp NowStamp();

// Number of a message file name: "<digits>.msg" (extension in any case, no
// leading zeros, no other characters) up to kMaxMsgNumber; 0 otherwise.
uint32_t MsgNumberFromName(const char* name);

// Writes "<n>.msg" into out (at least 16 bytes).
void MsgFileName(uint32_t n, char out[16]);

// Sender and recipient name of the high-water message (message 1).
const char* HighWaterSignature();

}  // namespace fenrix
