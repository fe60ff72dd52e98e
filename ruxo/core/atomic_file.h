#pragma once
// Whole-file replacement shared by everything the program rewrites whole
// (profiles, SQUISH.INI, last-read, bookmark and origin files): the bytes go
// to a temporary file in the same directory, are flushed and renamed over
// the target, so a crash leaves either the old or the new content. A
// symbolic link is kept: the file it points to is replaced. The temporary
// name carries the writer's process id, so that the next writer removes
// what a writer that died left behind.
#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

#include "core/status.h"

namespace ruxo {

// Replaces `path` with `bytes`. A new file gets mode 0666 less the umask,
// an existing one keeps its mode. `written`, when given, receives the
// status of the file written. On failure the old file is untouched and the
// message names the path and the reason.
Status ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                             struct stat* written = nullptr);

// A replacement in two steps, for a file whose new content is wanted at
// once and may reach the disk a moment later (a cache, read meanwhile from
// the temporary file): BeginReplacement writes the pieces one after the
// other into the temporary file; CommitReplacement flushes it, renames it
// over the target and flushes the directory. AbandonReplacement (or a
// second Begin) removes a temporary file that was not committed.
struct PendingReplacement {
    std::string path;       // as given, for messages
    std::string target;     // the file replaced (a link's target)
    std::string temporary;  // holds the new bytes until the commit
    int fd = -1;            // open on the temporary file; -1 when none
};
Status BeginReplacement(const std::string& path, std::span<const std::string_view> pieces,
                        PendingReplacement* out);
Status CommitReplacement(PendingReplacement& pending, struct stat* written = nullptr);
void AbandonReplacement(PendingReplacement& pending);

// Removes temporary files of `path` left by writers that no longer run.
// Returns how many were removed. Called by ReplaceFileAtomically.
int RemoveStaleTemporaries(const std::string& path);

// For tests: the next replacement writes only `bytes` bytes of its
// temporary file and then fails as on a full disk (ENOSPC); -1 clears it.
void FailNextReplacementAfter(long bytes);

}  // namespace ruxo
