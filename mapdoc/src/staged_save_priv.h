#pragma once
// Atomic saves. A writer writes its files into a staging folder beside the
// target (same file system, so renames are atomic), under the target's own
// name, so that files which name each other (a GML file and its schema, the
// parts of a Shapefile) stay consistent. commit() then moves every part into
// place; an existing part is first moved aside into the staging folder and
// is put back when a later rename fails, so the target's set of files is
// either all old or all new. Whatever the save leaves behind is removed with
// the staging folder.
//
// The staging folder names its owner (process, host and target's file name)
// in a file of its own, so that a later save of the same target removes a
// folder that a killed process left. While a save writes, the process can
// abandon it at once (mapdoc/staging.h).

#include <functional>
#include <string>
#include <vector>

namespace mapdoc::detail {

class StagedSave {
public:
    // target: the file the save produces. partNames: the file names (no
    // folder) a file of this format may have beside it, the target's own
    // name included; a part the new save does not produce is removed from
    // the target's folder on commit (a stale .prj or .aux.xml would
    // otherwise describe the new file wrongly). Throws SaveError when the
    // staging folder cannot be made.
    StagedSave(const std::string& target, std::vector<std::string> partNames);
    ~StagedSave();
    StagedSave(const StagedSave&) = delete;
    StagedSave& operator=(const StagedSave&) = delete;

    // Where the writer writes the target: the staging folder and the
    // target's file name.
    const std::string& path() const { return stagedPath_; }
    // A folder for the writer's own helper files; never moved into place.
    const std::string& scratchFolder() const { return scratch_; }

    // Flushes the written parts to disk and moves them into place, the
    // target's own file last. Throws SaveError, with the target's folder as
    // it was, when a part is missing or cannot be moved, or when abandon
    // (asked after the flush, before the first move) returns true.
    void commit(const std::function<bool()>& abandon = {});

private:
    // Removes the staging folder and leaves the table of saves under way.
    void release() noexcept;

    std::string target_;
    std::string folder_;      // the target's folder
    std::string staging_;     // the staging folder
    std::string stagedPath_;  // staging_ / the target's file name
    std::string scratch_;
    std::vector<std::string> partNames_;
    int slot_ = -1;  // in the table of the saves under way; -1: not in it
};

// The file names a target of that name may have beside it: the name with
// each of the extensions (given lower case with their dot; upper-cased when
// the target's extension is upper case) in place of its own, then the name
// followed by each of the suffixes.
std::vector<std::string> partNames(const std::string& fileName, const std::vector<std::string>& extensions,
                                   const std::vector<std::string>& suffixes);

// The file name of a path (after its last '/').
std::string fileNameOf(const std::string& path);
// The file name without its extension: the layer name of a single-layer
// file, as OGR names the layer of a GeoJSON file.
std::string stemOf(const std::string& path);

}  // namespace mapdoc::detail
