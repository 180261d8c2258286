// The progress line of a stage and the run context's thread count.

#include "qestageinputs_priv.h"

#include <sstream>
#include <thread>

#include "utils/qecores_priv.h"
#include "utils/qetext.h"

namespace qel {

std::string stage_line_text(const char* name) {
    std::ostringstream line;
    line << current_time_text("%F %X") << " " << "qel::GridInterpolator::" << name;
    return line.str();
}

void RunContext::stage(const char* name) const {
    if (progress) progress(stage_line_text(name));
}

// The cores this process may run on (affinity mask, CPU quota), not the
// machine's.
unsigned RunContext::hardware_threads() const {
    return hardwareThreads != 0 ? hardwareThreads : static_cast<unsigned>(detail::usable_cores());
}

}  // namespace qel
