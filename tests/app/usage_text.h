/*
 * Builds the exact strings that the tool's tests compare its output against: the full usage text,
 * the fault-edge-level error and the message for a sample file that cannot be opened. The caller's
 * program name goes into the usage text twice, once on the version line and once on the Usage
 * line. The other two strings take no program name. All of them are inline, so one definition
 * serves every test file that includes this header.
 */
#pragma once
// The tool's help text as users see it, written out line by line so that the
// tests compare the program's output with it byte for byte.

#include <string>

namespace halvern_test {

// The comparison is exact, so every byte counts. Some option lines line up their descriptions with
// spaces and the contour lines with tab runs, and both must stay as written.
inline std::string expectedUsage(const std::string& program) {
    // The first operand is a std::string, so each later + with a literal also yields a
    // std::string, and neighbouring literals join into one at compile time. For example,
    // expectedUsage("grid") begins "grid: 1.0.0\nUsage: grid [options...]Options:\n".
    return program + ": 1.0.0\n" +
           "Usage: " + program + " [options...]Options:\n"
           "\n"
           "Source data parameters:\n"
           "\t -s, --source-point-file          Source random point file\n"
           "\t -t, --target-area-file           Target gridding point file, will use points range while not specified this optional\n"
           "\t -c, --mock-points-count          Use mock random points, default is 200\n"
           "\t -b, --breakline                  Breakline file, big or complex may delayed or failed iterative processes\n"
           "\t -a, --fault                      Fault file, big or complex may delayed or failed iterative processes\n"
           "\n"
           "Iteration parameters:\n"
           "\t -x, --x-nodes-count              X coordinate grid nodes count, default is 101\n"
           "\t -y, --y-nodes-count              Y coordinate grid nodes count, default is 101\n"
           "\t -X, --x-grid-size                X coordinate grid size, setup up this param will update x node count automatically\n"
           "\t -Y, --y-grid-size                Y coordinate grid size, setup up this param will update y node count automatically\n"
           "\t -i, --max-iteration              Max iteration for interpolation, default is 20000\n"
           "\t -r, --residual                   Residual for iteration, default is 0.0001\n"
           "\t                                  Eps Max = Residual * (zMax - zMin)\n"
           "\t -f, --fill-value                 Fill value for gridding nan node, default is 0.0\n"
           "\t -e, --estimate-factor            Use special scale factor to estimate the grid, help to output smooth result\n"
           "\t                                  default is 0, auto detect estimate factor for surface estimate\n"
           "\t -w, --corner-weight              Corner weight which help to output smooth result\n"
           "\t                                  default is 64, should between 4~256\n"
           "\t -m, --multi-thread               Use multi-thread to iteration [on/off], default is on\n"
           "\t                                  Multi-thread can speed up iteration, but the finial result may have some gap with single thread.\n"
           "\n"
           "\t -d, --area                       Set area\n"
           "Output parameters:\n"
           "\t -o, --output-file                Output grid file, default is output.grd\n"
           "\t -l, --fault-edge-level           Added fault mark to output file, the level(0-4) will make fault edge different, default not added\n"
           "\n"
           "\t -n, --contour-step               Set contour step\n"
           "\t -u, --contour-mark-step\t\t\tSet contour mark\n"
           "\t -g, --insert-times\t\t\t\tSet contour insert times\n"
           "\t -p, --smooth-times\t\t\t\tSet gird smooth times\n"
           "Other parameters:\n"
           "\t -h, --help                       print this help and exit\n"
           "\t -?, --help                       print this help and exit\n"
           "\t -v, --version                    print version and exit\n";
}

// It is an inline variable, so every file that includes the header shares one object. It has no
// program name and ends in a newline, and tests expect this exact text when the fault edge level
// is out of range.
inline const std::string kFaultEdgeMessage =
    "Invalid param, the fault edge level must between 0 and 4, default is 0\n";

// The run's message when the sample-point file cannot be opened.
inline std::string sampleOpenFailure(const std::string& name) {
    // sampleOpenFailure("pts.dat") gives "Failed to open sample points file: pts.dat\n".
    return "Failed to open sample points file: " + name + "\n";
}

}  // namespace halvern_test
