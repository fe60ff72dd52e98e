/* Uses libfenrix32 from plain C through its public header only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fenrix32.h"

static int failures = 0;
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,    \
                    __LINE__, #cond);                                 \
            ++failures;                                               \
        }                                                             \
    } while (0)

static size_t allocations = 0;
static void *count_alloc(size_t n) { ++allocations; return malloc(n); }

int main(void) {
    FenrixInit init;
    memset(&init, 0, sizeof init);
    init.version = 1;
    init.default_zone = 2;
    init.allocate = count_alloc;
    init.release = free;
    init.resize = realloc;
    CHECK(MsgOpenApi(&init) == 0);
    CHECK(init.sharing == 1);

    CHECK(InvalidMh(NULL) == 1);
    CHECK(_fenrixerr == FENRIX_EBADHANDLE);
    CHECK(InvalidMsgh(NULL) == 1);
    CHECK(SquishHash("A") == SquishHash("a"));
    CHECK(SquishHash("a") == 0x61u);
    CHECK(sizeof(MessageHeader) == 238);

    CHECK(MsgCloseApi() == 0);
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
