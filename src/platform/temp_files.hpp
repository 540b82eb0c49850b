// A run's temporary files and folders: made under names that say whose they
// are, removed when the run is ended by SIGINT, SIGTERM or SIGHUP, and, when
// a run was killed outright (SIGKILL, a crash) so that nothing could remove
// them, recognised and removed by the next run that writes to the same place.
//
// The name of a temporary beside NAME is ".NAME.tarvelon-tmp-PID-XXXXXX": the
// writer's process id and six random letters. Another run removes it only
// when no process of that id is alive: a run still writing keeps its files,
// whatever their age. (A folder shared with another machine or another PID
// namespace could see a live writer's files as stale; the lab writes to local
// folders.)
//
// POSIX only.
#pragma once

#include <functional>
#include <string>

namespace tarvelon::platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread started after it, and starts a thread that waits for them: on one,
// it removes every temporary still registered, then ends the process by the
// same signal (status 128 + N). Call it first thing in main, before any
// thread is started.
void remove_temporaries_on_signals();

// A new temporary's name beside `name` in `folder` (no trailing slash).
[[nodiscard]] std::string temporary_name(const std::string& folder, const std::string& name);

enum class TemporaryKind { file, folder };

// Runs `make`, which creates `path` (a name from temporary_name) and returns 0
// or an errno, under the registry's lock, and registers the path when it
// succeeds: from then on a signal removes it (a folder with all it holds).
// Before the first temporary in a folder it removes the stale temporaries
// of dead runs there. EINTR, and nothing made, when the run is ending.
[[nodiscard]] int make_temporary(const std::string& path, TemporaryKind kind, const std::function<int()>& make);

// Runs `settle` (a rename that puts the temporary in place, or its removal)
// under the same lock, and forgets the path when it returns 0: so that a
// signal finds every temporary either still under its name or gone. Given
// `removal`, the path is not forgotten but is from then on removed by it (a
// swap leaves something else under the name, to be removed its own way).
int settle_temporary(const std::string& path, const std::function<int()>& settle,
                     std::function<void(const std::string&)> removal = {});

// Removes the stale temporaries of dead runs in `folder`, once a process.
void remove_stale_temporaries(const std::string& folder);

} // namespace tarvelon::platform
