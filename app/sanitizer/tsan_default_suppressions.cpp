// Linked into the ThreadSanitizer builds of the program and of the tests
// only. GDAL is not built with ThreadSanitizer; its driver registration takes
// two of its own mutexes in both orders on one thread (the preload's, or the
// first to read or save through GDAL), under std::call_once, which TSan
// reports as a potential deadlock inside libgdal. Our own threads stay
// checked. The runtime looks the function up by name, so it must be visible.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "deadlock:libgdal.so\n";
}
