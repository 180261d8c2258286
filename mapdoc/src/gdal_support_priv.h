#pragma once
// What every use of GDAL/OGR in the map document library shares: driver
// registration, GDAL's messages collected per operation instead of printed,
// and per-thread configuration for the length of one operation.

#include <string>
#include <vector>

namespace mapdoc::detail {

// Registers GDAL's drivers once per process; safe from any thread.
void ensureGdal();

// Collects the errors and warnings GDAL raises on this thread while the trap
// lives (GDAL's handler stack is per thread), so that the library reports
// them in its own messages and prints nothing itself.
class GdalErrorTrap {
public:
    GdalErrorTrap();
    ~GdalErrorTrap();
    GdalErrorTrap(const GdalErrorTrap&) = delete;
    GdalErrorTrap& operator=(const GdalErrorTrap&) = delete;

    // Whether GDAL raised an error (not a warning) since the trap was set.
    bool failed() const { return !errors_.empty(); }
    // The errors joined by "; ", or fallback when there were none.
    std::string message(const std::string& fallback) const;

    // Called by GDAL's handler; not for other callers.
    void record(bool error, const char* text);

private:
    std::vector<std::string> errors_;
};

// Sets a GDAL configuration option for this thread while it lives and
// restores the previous value afterwards.
class ScopedGdalConfig {
public:
    ScopedGdalConfig(const char* key, const char* value);
    ~ScopedGdalConfig();
    ScopedGdalConfig(const ScopedGdalConfig&) = delete;
    ScopedGdalConfig& operator=(const ScopedGdalConfig&) = delete;

private:
    std::string key_;
    std::string previous_;
    bool hadPrevious_ = false;
};

}  // namespace mapdoc::detail
