// Loading the GDAL module (gdal_module_priv.h), and the library's GDAL
// operations through it.

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "gdal_module_priv.h"
#include "mapdoc/document.h"

namespace mapdoc {

namespace detail {

namespace {

struct ModuleState {
    std::mutex mutex;
    bool tried = false;
    const GdalOperations* operations = nullptr;
    std::string failure;
    std::string folderOverride;
};

ModuleState& moduleState() {
    static ModuleState state;
    return state;
}

// The folders the module is looked for in, in order: the running program's
// own (where an installed module sits), then the build tree's, for the
// tests, benchmarks and fuzz targets, which run from folders of their own.
std::vector<std::string> moduleFolders(const ModuleState& state) {
    if (!state.folderOverride.empty()) return {state.folderOverride};
    std::vector<std::string> folders;
    std::error_code ignored;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (!program.empty()) folders.push_back(program.parent_path().string());
    folders.emplace_back(HALVERN_MAPDOC_GDAL_MODULE_DIR);
    return folders;
}

std::string loaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown failure";
}

// Loads the module from the first folder that has one; fills failure with
// every file tried and the loader's reason otherwise. Never unloaded: GDAL
// keeps its drivers and caches until the process ends.
const GdalOperations* loadModule(const std::vector<std::string>& folders, std::string& failure) {
    std::string reasons;
    for (const std::string& folder : folders) {
        const std::string file = folder + "/" + kGdalModuleFile;
        std::string reason;
        if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using Entry = const GdalOperations* (*)();
            if (auto entry = reinterpret_cast<Entry>(::dlsym(handle, kGdalModuleEntry))) {
                if (const GdalOperations* operations = entry()) {
                    operations->prepare();
                    return operations;
                }
                reason = file + ": the module gave no operations";
            } else {
                reason = file + ": " + loaderError();
            }
        } else {
            reason = loaderError();
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += reason;
    }
    failure = "GDAL is not available, its module " + std::string(kGdalModuleFile) + " did not load (" + reasons + ")";
    return nullptr;
}

}  // namespace

const GdalOperations& gdalOperations() {
    ModuleState& state = moduleState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.tried) {
        state.operations = loadModule(moduleFolders(state), state.failure);
        state.tried = true;
    }
    if (state.operations == nullptr) throw WriteFailure(state.failure);
    return *state.operations;
}

ScopedGdalModuleFolder::ScopedGdalModuleFolder(const std::string& folder) {
    ModuleState& state = moduleState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.folderOverride = folder;
    state.tried = false;
}

ScopedGdalModuleFolder::~ScopedGdalModuleFolder() {
    ModuleState& state = moduleState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.folderOverride.clear();
    state.tried = false;
}

bool readOgrFile(const std::string& path, std::vector<ReadCurve>& curves) {
    const GdalOperations* operations = nullptr;
    try {
        operations = &gdalOperations();
    } catch (const WriteFailure& e) {
        // Like the fault readers, the reader says on standard error why it
        // takes nothing.
        std::fprintf(stderr, "Can't read %s: %s\n", path.c_str(), e.what());
        return false;
    }
    return operations->readOgrFile(path, curves);
}

void writeRasterWithGdal(const Grid& grid, RasterFormat format, const std::string& path) {
    gdalOperations().writeRaster(grid, format, path);
}

void writeVector(const Document& document, VectorFormat format, const std::string& path, const std::string& scratch,
                 SaveReport& report) {
    gdalOperations().writeVector(document, format, path, scratch, report);
}

void writeGeoPackage(const Document& document, const std::string& path, SaveReport& report) {
    gdalOperations().writeGeoPackage(document, path, report);
}

}  // namespace detail

struct GdalPreload::State {
    pthread_t thread{};
    bool started = false;
};

namespace {

// The load needs little stack; a small one keeps the run's address space
// for its own threads and grids until the join (a run under a limit of its
// address space runs out of it as late as before).
constexpr std::size_t kPreloadStack = 1 << 20;

void* preload(void*) {
    try {
        detail::gdalOperations();
    } catch (...) {
        // A failed load is kept, anything else tried again: the first read
        // or save that needs GDAL reports it.
    }
    return nullptr;
}

}  // namespace

// Joined, not detached, so that the program never ends while the thread
// still sets up GDAL or cleans up its thread-local data. Without a thread
// GDAL loads on first use.
GdalPreload::GdalPreload() : state_(std::make_unique<State>()) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    pthread_attr_setstacksize(&attributes, kPreloadStack);
    state_->started = pthread_create(&state_->thread, &attributes, preload, nullptr) == 0;
    pthread_attr_destroy(&attributes);
}

GdalPreload::~GdalPreload() {
    if (state_->started) pthread_join(state_->thread, nullptr);
}

}  // namespace mapdoc
