#pragma once
// The saves of this process that are under way, for a run that must end
// while one is being written: a save writes into a staging folder beside its
// target (".halvern-save-XXXXXX"), which must not outlive the process.

namespace mapdoc {

// Abandons every save of this process that is still writing: its staging
// folder is removed at once and its commit fails. A save that is already
// putting its files in place is left to finish. Returns whether one is, in
// which case the caller should wait for it rather than end the process.
// Uses only async-signal-safe calls, so a signal handler may call it.
bool abandon_staged_saves() noexcept;

}  // namespace mapdoc
