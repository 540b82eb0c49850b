// A run's temporary files and folders: made under names that say what they
// are, removed when the run is ended by SIGINT, SIGTERM or SIGHUP, and, when
// a run was killed outright (SIGKILL, a crash) so that nothing could remove
// them, recognised and removed by the next run that writes to the same name.
//
// The name of a temporary beside NAME is ".NAME.tarvelon-XXXXXX" (NAME's
// first 200 characters, six random letters or digits). While its run lives,
// the run holds a lock on it (flock): a temporary of that form no one holds
// is what a killed run left, and the next temporary for the same NAME
// removes it. A lock, unlike a process id written in the name, goes with its
// process and only with it: a run still writing keeps its files whatever
// their age, and a dead run's files are not kept alive by another process
// that was given its id. Making a temporary and locking it, and removing the
// stale ones, are done under a lock on the folder, so that no run sees
// another's temporary between its making and its locking. (A folder without
// locks, some network ones, keeps the temporaries of killed runs.)
//
// POSIX; on Windows the console's whole files are held open instead, which
// keeps them from being deleted (whole_file_windows.cpp), and nothing here is
// used but remove_temporaries_on_signals, which does nothing there.
#pragma once

#include <functional>
#include <string>

namespace tarvelon::platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread started after it, and starts a thread that waits for them: on one,
// it removes every temporary still registered, then ends the process by the
// same signal (status 128 + N). A signal ignored when it is called stays
// ignored. Call it first thing in main, before any thread is started; once
// a process.
void remove_temporaries_on_signals();

// A new temporary's name beside `name` in `folder` (no trailing slash).
[[nodiscard]] std::string temporary_name(const std::string& folder, const std::string& name);

enum class TemporaryKind { file, folder };

// Runs `make`, which creates `path` (a name from temporary_name) and returns 0
// or an errno, under the registry's lock, and registers the path when it
// succeeds: from then on a signal removes it (a folder with all it holds).
// Before the first temporary for a name it removes the stale temporaries of
// that name in its folder. The made path is then locked as this run's;
// EEXIST when another run's clean-up removed it first (a new name is to be
// tried), EINTR, and nothing made, when the run is ending.
[[nodiscard]] int make_temporary(const std::string& path, TemporaryKind kind, const std::function<int()>& make);

// Runs `settle` (a rename that puts the temporary in place, or its removal)
// under the same lock, and forgets the path when it returns 0: so that a
// signal finds every temporary either still under its name or gone. Given
// `removal`, the path is not forgotten but is from then on removed by it (a
// swap leaves something else under the name, to be removed its own way).
int settle_temporary(const std::string& path, const std::function<int()>& settle,
                     std::function<void(const std::string&)> removal = {});

} // namespace tarvelon::platform
