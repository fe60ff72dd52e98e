/* Uses libfenrix32 from plain C through its public header only: set-up,
   handle checks, and a Squish base written, read back and closed. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fenrix32.h"

/* Count of failed CHECKs; main exits with 1 when any failed, so one run reports every failing
   check instead of stopping at the first. */
static int failures = 0;
/* The do/while(0) wrapper makes CHECK act as one statement, so it is safe inside an unbraced
   if/else; it only records a failure and never aborts. */
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static size_t allocations = 0;
/* Installed as the allocate function in main; squish_round_trip checks the counter went above
   zero, which shows the library routes its allocations through it. */
static void* count_alloc(size_t n) {
    ++allocations;
    return malloc(n);
}

static void squish_round_trip(const char* dir) {
    char base[512];
    /* Base path without extension; main later removes the netmail.sqd and netmail.sqi files made
       from it. */
    snprintf(base, sizeof base, "%s/netmail", dir);
    AreaHandle* area = MsgOpenArea(base, AREA_OPEN_OR_CREATE, TYPE_SQUISH);
    CHECK(area != NULL);
    /* Every later step uses the area, so a failed open ends the round trip here. */
    if (!area) return;
    CHECK(allocations > 0); /* the installed allocate function is used */
    CHECK(MsgValidate(TYPE_SQUISH, base) != 0);
    AreaOps* op = area->operations;

    MessageHeader h;
    memset(&h, 0, sizeof h);
    strcpy(h.from, "C Program");
    strcpy(h.to, "Sysop");
    strcpy(h.subject, "From C");
    h.origin.zone = 2;
    h.origin.net = 240;
    h.origin.node = 5;
    /* sizeof text - 1 leaves out the NUL: 13 bytes are written and later expected back from
       MsgRead and MsgTextLen. */
    const char text[] = "Hello from C\r";
    /* Passed with its NUL counted in ctrl_len (sizeof is 12 for 11 characters). */
    const char ctrl[] = "\001PID: ctest";
    /* OPEN_CREATE with number 0 asks for a new message. */
    MessageHandle* m = op->MsgOpen(area, OPEN_CREATE, 0);
    CHECK(m != NULL);
    if (m) {
        CHECK(m->area == area && m->id == FENRIX_MSG_ID);
        /* text_len equals total_len, so the whole text arrives in this one call. */
        CHECK(op->MsgWrite(m, 0, &h, text, sizeof text - 1, sizeof text - 1, (int32_t)sizeof ctrl,
                           ctrl) == 0);
        CHECK(op->MsgClose(m) == 0);
    }
    CHECK(area->message_count == 1);
    CHECK(op->NumToUid(area, 1) == 1);

    m = op->MsgOpen(area, OPEN_READ, 1);
    CHECK(m != NULL);
    if (m) {
        MessageHeader back;
        /* Zero-filled, so strcmp works even though MsgRead returns a byte count rather than adding
           a terminator. */
        char tbuf[64] = {0};
        char cbuf[64] = {0};
        CHECK(op->MsgTextLen(m) == sizeof text - 1);
        CHECK(op->MsgRead(m, &back, 0, sizeof tbuf, tbuf, sizeof cbuf, cbuf) ==
              (int32_t)(sizeof text - 1));
        CHECK(strcmp(tbuf, text) == 0);
        CHECK(strcmp(cbuf, ctrl) == 0);
        CHECK(strcmp(back.subject, "From C") == 0);
        CHECK(back.origin.net == 240);
        CHECK(op->MsgClose(m) == 0);
    }
    CHECK(op->MsgKill(area, 1) == 0);
    CHECK(area->message_count == 0);
    CHECK(op->AreaClose(area) == 0);
    /* A closed area handle is refused rather than reused. */
    CHECK(InvalidMh(area) == 1);
}

int main(void) {
    FenrixInit init;
    memset(&init, 0, sizeof init);
    init.version = 1;
    init.default_zone = 2;
    init.allocate = count_alloc;
    init.release = free;
    init.resize = realloc;
    /* MsgOpenApi writes the sharing setting back into init, which the next check reads. */
    CHECK(MsgOpenApi(&init) == 0);
    CHECK(init.sharing == 1);

    CHECK(InvalidMh(NULL) == 1);
    CHECK(_fenrixerr == FENRIX_EBADHANDLE);
    CHECK(MsgLastError() == FENRIX_EBADHANDLE);
    /* Resets both the thread's code and _fenrixerr, as the two checks after it confirm. */
    MsgSetLastError(FENRIX_OK);
    CHECK(MsgLastError() == FENRIX_OK);
    CHECK(_fenrixerr == FENRIX_OK);
    CHECK(InvalidMsgh(NULL) == 1);
    CHECK(SquishHash("A") == SquishHash("a"));
    CHECK(SquishHash("a") == 0x61u);
    /* The library sets every area's header size to 238, so the public struct must match it
       exactly. */
    CHECK(sizeof(MessageHeader) == 238);

    /* mkdtemp rewrites the XXXXXX in place, so this must be a writable array. */
    char dir[] = "/tmp/fenrix_c_XXXXXX";
    CHECK(mkdtemp(dir) != NULL);
    squish_round_trip(dir);
    char path[600];
    snprintf(path, sizeof path, "%s/netmail.sqd", dir);
    unlink(path);
    snprintf(path, sizeof path, "%s/netmail.sqi", dir);
    unlink(path);
    rmdir(dir);

    CHECK(MsgCloseApi() == 0);
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
