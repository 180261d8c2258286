#include "qestageinputs_priv.h"

#include <sstream>
#include <thread>

#include "utils/qetext.h"

namespace qel {

void RunContext::stage(const char* name) const {
    if (!progress) return;
    std::ostringstream line;
    line << current_time_text("%F %X") << " " << "qel::GridInterpolator::" << name;
    progress(line.str());
}

unsigned RunContext::hardware_threads() const {
    return hardwareThreads != 0 ? hardwareThreads : std::thread::hardware_concurrency();
}

}  // namespace qel
