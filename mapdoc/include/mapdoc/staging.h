#pragma once
// The saves of this process that are under way, for a run that must end
// while one is being written: a save writes into a staging folder beside its
// target (".halvern-save-XXXXXX"), which must not outlive the process.

namespace mapdoc {

enum class SaveStop {
    none,        // no save was writing; one that starts from now on fails at once
    abandoned,   // the saves that were writing are abandoned, their staging folders gone
    busy,        // a save is making its staging folder or putting its files in place: wait for it
};

// Abandons every save of this process that is still writing: its staging
// folder is removed at once and its writer's further files and its commit
// fail. A save that is already putting its files in place is left to
// finish, and one that is making its staging folder, or begins afterwards,
// fails right after (removing the folder). After `abandoned` the process may end at once without
// leaving a staging folder. Uses only async-signal-safe calls, so a signal
// handler may call it.
SaveStop abandon_staged_saves() noexcept;

}  // namespace mapdoc
