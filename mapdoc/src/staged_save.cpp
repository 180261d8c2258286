#include "staged_save_priv.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

#include "formats_priv.h"
#include "mapdoc/staging.h"

namespace mapdoc::detail {

namespace fs = std::filesystem;

namespace {

std::string errnoText() { return std::strerror(errno); }

bool isRegularOrLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Pushes a file's data to the disk, so that after the rename the name never
// points at a file whose blocks were lost in a crash.
bool syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

constexpr char staging_prefix[] = ".halvern-save-";
// The owner's record in the staging folder; never one of the written parts.
constexpr char owner_file[] = ".owner";

// The saves under way, in a fixed table that a signal handler can read. A
// slot goes free -> filling (its folder being made) -> writing, then
// committing or abandoned, then closing -> free. readers counts the
// abandoners that use a slot's path: the save's destructor waits for them
// before it frees the slot.
enum SlotState : int { slot_free, slot_filling, slot_writing, slot_committing, slot_abandoned, slot_closing };
struct ActiveSave {
    std::atomic<int> state{slot_free};
    std::atomic<int> readers{0};
    char path[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int slot_count = 8;
ActiveSave active_saves[slot_count];
// Set by the first abandon: no save may begin after it.
std::atomic<bool> saves_abandoned{false};

// A slot for a save whose folder is about to be made; -1 when all are taken
// (that save then cannot be abandoned).
int reserve_slot() {
    for (int k = 0; k < slot_count; ++k) {
        int expected = slot_free;
        if (active_saves[k].state.compare_exchange_strong(expected, slot_filling)) return k;
    }
    return -1;
}

// The slot's save writes into the staging folder, which now exists; -1 when
// the path does not fit (the slot is freed).
int publish_slot(int slot, const std::string& staging) {
    if (slot < 0) return -1;
    if (staging.size() + 2 > sizeof(ActiveSave::path)) {
        active_saves[slot].state.store(slot_free);
        return -1;
    }
    std::memcpy(active_saves[slot].path, staging.c_str(), staging.size() + 1);
    active_saves[slot].state.store(slot_writing);
    return slot;
}

// The Linux directory entry that getdents64 fills (readdir allocates, so a
// signal handler cannot use it).
struct DirEntry64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Removes the folder name (relative to dirFd) and what it holds, down to two
// levels of subfolders (a staging folder holds two: the scratch folder and
// the files moved aside). Async-signal-safe.
void remove_tree(int dirFd, const char* name, int depth) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Removing entries while listing them may skip some: list again until
    // nothing is left (a few rounds at most).
    for (int round = 0; round < 8; ++round) {
        if (::lseek(fd, 0, SEEK_SET) != 0) break;
        bool any = false;
        alignas(8) char buffer[2048];
        for (;;) {
            const long got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (got <= 0) break;
            for (long at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const DirEntry64*>(buffer + at);
                at += entry->reclen;
                const char* n = entry->name;
                if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
                any = true;
                const bool folder = entry->type == DT_DIR || (::unlinkat(fd, n, 0) != 0 && errno == EISDIR);
                if (folder && depth < 2) remove_tree(fd, n, depth + 1);
            }
        }
        if (!any) break;
    }
    ::close(fd);
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

// The owner's record: the process, the host and the target's file name.
std::string owner_record(const std::string& name) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::to_string(::getpid()) + "\n" + host + "\n" + name + "\n";
}

// Removes the staging folders in the folder that a save of the target name
// left when its process ended without cleaning up (killed, or a second
// signal during the save). Only folders with an owner's record of this host
// for the same name whose process no longer runs are touched.
void sweep_abandoned(const std::string& folder, const std::string& name) {
    std::error_code ec;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string entryName = entry.path().filename().string();
        if (entryName.rfind(staging_prefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        std::ifstream in(entry.path() / owner_file, std::ios::binary);
        std::string pidText, ownerHost;
        if (!std::getline(in, pidText) || !std::getline(in, ownerHost)) continue;
        std::string ownerName((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (ownerName.empty() || ownerName.back() != '\n') continue;
        ownerName.pop_back();
        char* end = nullptr;
        const long pid = std::strtol(pidText.c_str(), &end, 10);
        if (end == pidText.c_str() || *end != '\0' || pid <= 0) continue;
        if (ownerName != name || ownerHost != host || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still runs (or not ours to ask)
        fs::remove_all(entry.path(), ec);
    }
}

SaveStop abandon_all_saves() noexcept {
    const int savedErrno = errno;
    saves_abandoned.store(true);
    SaveStop result = SaveStop::none;
    for (ActiveSave& save : active_saves) {
        save.readers.fetch_add(1);
        int expected = slot_writing;
        if (save.state.compare_exchange_strong(expected, slot_abandoned)) {
            // Renamed first: the writer, still at work, then fails to make
            // new files by the old name, so the folder it held only shrinks.
            char moved[sizeof save.path + 1];
            const std::size_t length = std::strlen(save.path);
            std::memcpy(moved, save.path, length);
            moved[length] = '~';
            moved[length + 1] = '\0';
            remove_tree(AT_FDCWD, ::rename(save.path, moved) == 0 ? moved : save.path, 0);
            if (result == SaveStop::none) result = SaveStop::abandoned;
        } else if (expected == slot_committing || expected == slot_filling) {
            result = SaveStop::busy;
        }
        save.readers.fetch_sub(1);
    }
    errno = savedErrno;
    return result;
}

}  // namespace

std::vector<std::string> partNames(const std::string& fileName, const std::vector<std::string>& extensions,
                                   const std::vector<std::string>& suffixes) {
    const std::size_t dot = fileName.find_last_of('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string ownExtension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    const bool upper = std::any_of(ownExtension.begin(), ownExtension.end(),
                                   [](unsigned char c) { return std::isalpha(c) != 0; }) &&
                       std::none_of(ownExtension.begin(), ownExtension.end(),
                                    [](unsigned char c) { return std::islower(c) != 0; });
    std::vector<std::string> names{fileName};
    for (std::string extension : extensions) {
        if (upper)
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        names.push_back(stem + extension);
    }
    for (const std::string& suffix : suffixes) names.push_back(fileName + suffix);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

StagedSave::StagedSave(const std::string& target, std::vector<std::string> partNames)
    : target_(target), partNames_(std::move(partNames)) {
    const std::size_t slash = target.find_last_of('/');
    folder_ = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    const std::string name = fileNameOf(target);
    if (name.empty() || name == "." || name == "..") throw saveError(target, "the name is not a file name");
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw saveError(target, "a folder of that name is in the way");

    sweep_abandoned(folder_, name);
    std::string pattern = folder_ + "/" + staging_prefix + "XXXXXX";
    // Reserved before the folder exists, so that an abandon meanwhile waits
    // rather than end the process with a folder it never saw.
    const int slot = reserve_slot();
    if (::mkdtemp(pattern.data()) == nullptr) {
        const std::string cause = errnoText();
        if (slot >= 0) active_saves[slot].state.store(slot_free);
        throw saveError(target, "can't write into the folder " + folder_ + ": " + cause);
    }
    staging_ = pattern;
    slot_ = publish_slot(slot, staging_);
    // In the table first, then asked: an abandon either sees this save there
    // or is seen here.
    if (saves_abandoned.load()) {
        release();
        throw saveError(target, "abandoned before the written file was put in place");
    }
    stagedPath_ = staging_ + "/" + name;
    scratch_ = staging_ + "/scratch";
    std::ofstream owner(staging_ + "/" + owner_file, std::ios::binary);
    owner << owner_record(name);
    owner.close();
    if (!owner || ::mkdir(scratch_.c_str(), 0700) != 0) {
        const std::string cause = errnoText();
        release();
        throw saveError(target, "can't write into the folder " + folder_ + ": " + cause);
    }
}

StagedSave::~StagedSave() { release(); }

void StagedSave::release() noexcept {
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
    if (slot_ < 0) return;
    ActiveSave& save = active_saves[slot_];
    save.state.store(slot_closing);
    // An abandoner that took the slot before it closed may still remove
    // the folder by its path.
    while (save.readers.load() != 0) std::this_thread::yield();
    save.state.store(slot_free);
    slot_ = -1;
}

void StagedSave::commit(const std::function<bool()>& abandon) {
    const std::string name = fileNameOf(target_);

    // Every file the writer left in the staging folder belongs to the new
    // save; the target's own file goes last, so that it appears only once
    // its companions are in place.
    std::vector<std::string> produced;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(staging_, ec))
        if (entry.is_regular_file(ec) && entry.path().filename() != owner_file)
            produced.push_back(entry.path().filename().string());
    if (ec) throw saveError(target_, "can't list the written files: " + ec.message());
    if (std::find(produced.begin(), produced.end(), name) == produced.end()) {
        // Some drivers lower-case the extension they were given (the
        // Shapefile driver writes OUT.shp for OUT.SHP); the file still goes
        // under the name asked for. Its companions keep the writer's names,
        // which the main file may refer to (a GML file names its schema).
        const auto variant = std::find_if(produced.begin(), produced.end(), [&](const std::string& p) {
            return p.size() == name.size() && std::equal(p.begin(), p.end(), name.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        });
        if (variant == produced.end()) throw saveError(target_, "the writer produced no file");
        if (::rename((staging_ + "/" + *variant).c_str(), stagedPath_.c_str()) != 0)
            throw saveError(target_, "can't name the written file: " + errnoText());
        *variant = name;
    }
    std::sort(produced.begin(), produced.end());
    std::stable_partition(produced.begin(), produced.end(), [&](const std::string& p) { return p != name; });
    for (const std::string& part : produced)
        if (!syncFile(staging_ + "/" + part)) throw saveError(target_, "can't write " + part + ": " + errnoText());

    // As late as possible: from here on the save completes or rolls back.
    int writing = slot_writing;
    if ((abandon && abandon()) ||
        (slot_ >= 0 && !active_saves[slot_].state.compare_exchange_strong(writing, slot_committing)))
        throw saveError(target_, "abandoned before the written file was put in place");

    std::vector<std::string> candidates = partNames_;
    candidates.insert(candidates.end(), produced.begin(), produced.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    const std::string aside = staging_ + "/previous";
    if (::mkdir(aside.c_str(), 0700) != 0) throw saveError(target_, "can't prepare the replacement: " + errnoText());

    std::vector<std::string> movedAside;
    std::vector<std::string> placed;
    auto rollBack = [&] {
        for (const std::string& part : placed) ::unlink((folder_ + "/" + part).c_str());
        for (const std::string& part : movedAside)
            ::rename((aside + "/" + part).c_str(), (folder_ + "/" + part).c_str());
    };

    // A folder under a part's name is not ours to move: the rename onto it
    // fails below and the save is rolled back.
    for (const std::string& part : candidates) {
        const std::string current = folder_ + "/" + part;
        if (!isRegularOrLink(current)) continue;
        if (::rename(current.c_str(), (aside + "/" + part).c_str()) != 0) {
            const std::string cause = errnoText();
            rollBack();
            throw saveError(target_, "can't replace " + part + ": " + cause);
        }
        movedAside.push_back(part);
    }
    for (const std::string& part : produced) {
        const std::string destination = folder_ + "/" + part;
        if (exists(destination) || ::rename((staging_ + "/" + part).c_str(), destination.c_str()) != 0) {
            const std::string cause = exists(destination) ? "a folder of that name is in the way" : errnoText();
            rollBack();
            throw saveError(target_, "can't write " + part + ": " + cause);
        }
        placed.push_back(part);
    }
    // The renames themselves are made durable with the folder.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace mapdoc::detail

namespace mapdoc {

SaveStop abandon_staged_saves() noexcept { return detail::abandon_all_saves(); }

}  // namespace mapdoc
