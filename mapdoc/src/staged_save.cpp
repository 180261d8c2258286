#include "staged_save_priv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "formats_priv.h"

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

}  // namespace

std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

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

    std::string pattern = folder_ + "/.halvern-save-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw saveError(target, "can't write into the folder " + folder_ + ": " + errnoText());
    staging_ = pattern;
    stagedPath_ = staging_ + "/" + name;
    scratch_ = staging_ + "/scratch";
    if (::mkdir(scratch_.c_str(), 0700) != 0) {
        const std::string cause = errnoText();
        std::error_code ignored;
        fs::remove_all(staging_, ignored);
        throw saveError(target, "can't write into the folder " + folder_ + ": " + cause);
    }
}

StagedSave::~StagedSave() {
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

void StagedSave::commit(const std::function<bool()>& abandon) {
    const std::string name = fileNameOf(target_);

    // Every file the writer left in the staging folder belongs to the new
    // save; the target's own file goes last, so that it appears only once
    // its companions are in place.
    std::vector<std::string> produced;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(staging_, ec))
        if (entry.is_regular_file(ec)) produced.push_back(entry.path().filename().string());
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
    if (abandon && abandon()) throw saveError(target_, "abandoned before the written file was put in place");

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
