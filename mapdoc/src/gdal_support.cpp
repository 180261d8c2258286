#include "gdal_support_priv.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace mapdoc::detail {

namespace {

void CPL_STDCALL trapHandler(CPLErr level, CPLErrorNum /*number*/, const char* text) {
    auto* trap = static_cast<GdalErrorTrap*>(CPLGetErrorHandlerUserData());
    if (trap != nullptr && level != CE_Debug && level != CE_None)
        trap->record(level == CE_Failure || level == CE_Fatal, text);
}

}  // namespace

void ensureGdal() {
    static std::once_flag once;
    // GDAL releases its driver manager and caches itself when the library
    // is unloaded; an atexit call of GDALDestroy would run after the
    // thread-local caches it touches are gone.
    std::call_once(once, [] { GDALAllRegister(); });
}

GdalErrorTrap::GdalErrorTrap() { CPLPushErrorHandlerEx(trapHandler, this); }

GdalErrorTrap::~GdalErrorTrap() { CPLPopErrorHandler(); }

void GdalErrorTrap::record(bool error, const char* text) {
    if (error) errors_.emplace_back(text != nullptr ? text : "");
}

std::string GdalErrorTrap::message(const std::string& fallback) const {
    if (errors_.empty()) return fallback;
    std::string joined;
    for (const std::string& e : errors_) {
        if (!joined.empty()) joined += "; ";
        joined += e;
    }
    return joined;
}

ScopedGdalConfig::ScopedGdalConfig(const char* key, const char* value) : key_(key) {
    if (const char* old = CPLGetThreadLocalConfigOption(key, nullptr)) {
        previous_ = old;
        hadPrevious_ = true;
    }
    CPLSetThreadLocalConfigOption(key, value);
}

ScopedGdalConfig::~ScopedGdalConfig() {
    CPLSetThreadLocalConfigOption(key_.c_str(), hadPrevious_ ? previous_.c_str() : nullptr);
}

}  // namespace mapdoc::detail
