// The tool's convergence table on larger grids, beside GMT surface: each
// case of tests/app/settled_cases.h (sample patterns, oblong cells, faults
// with a throw) runs through the program at the default residual and pass
// limit, and through `gmt surface` (tension 0, over-relaxation 1.4, limit
// residual x z range, as the peer comparison runs it), and one line per case
// says: the grid, the tool's passes, whether it settled (exit 0) or failed
// (exit 1 with "Result rejected:"), its RMS / max error against the analytic
// surface, GMT's, and the time of each. The passes are the target grid's,
// then (in brackets) those of each coarser grid of its first estimate. With --reference a run at -r 1e-7
// and a large -i gives the error the equations settle to. --dense sets the
// samples per cell of the dense row, --common those of the uniform and
// clustered rows; the sparse row has one per 50 cells.
//
//   settled_table_bench --halvern build/release/app/halvern [--n 1000] [--dense 0.025] [--common 0.3]
//                 [--cases dense,sparse,...] [--reference] [--no-gmt] [--work DIR]
//
// A run that exits 0 with the rejection line, or 1 without it, or any other
// exit, is marked "DEFECT".

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/settled_cases.h"
#include "test_support.h"

namespace {

using namespace halvern_test;

std::string quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Run {
    int exitCode = -1;
    double seconds = 0.0;
    std::string log;
};

// Runs the words in the folder `cwd` (GMT leaves its gmt.history there).
Run run(const std::vector<std::string>& words, const std::string& log, const std::string& cwd = ".") {
    std::string command = "cd " + quoted(cwd) + " && ";
    for (const std::string& w : words) command += quoted(w) + " ";
    command += "> " + quoted(log) + " 2>&1";
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.log = read_text(log);
    return r;
}

std::string passes_of(const std::string& log) {
    std::smatch m;
    std::string last;
    for (auto it = log.cbegin(); std::regex_search(it, log.cend(), m, std::regex(R"(Iteration: (\d+) times)"));
         it = m[0].second)
        last = m[1];
    return last.empty() ? "-" : last;
}

// The passes of the coarser grids of the first estimate, in hundreds as the
// progress lines count them, coarsest first ("+1500,5100"): each grid's
// iteration starts with a "Start interpolations" line, the target's last.
std::string coarse_passes(const std::string& log) {
    std::vector<long> most;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("Start interpolations") != std::string::npos) most.push_back(0);
        else if (line.rfind("Iterating: ", 0) == 0 && !most.empty())
            most.back() = std::max(most.back(), std::atol(line.c_str() + 11));
    }
    std::string text;
    for (std::size_t k = 0; k + 1 < most.size(); ++k) text += (k == 0 ? "+" : ",") + std::to_string(most[k]);
    return text.empty() ? "" : " (" + text + ")";
}

// Error of a GMT grid (nodes as float64 x, y, z triplets) against the surface.
GridError gmt_error(const ToolCase& c, const std::string& path, double cell) {
    ErrorSum sum(c, cell);
    std::ifstream in(path, std::ios::binary);
    double t[3];
    while (in.read(reinterpret_cast<char*>(t), sizeof t)) sum.add(t[0], t[1], t[2]);
    return sum.result();
}

std::string figures(const GridError& e) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f / %.3f / %.4f", e.rms, e.largest, e.rmsFar);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::string halvern, work = (std::filesystem::temp_directory_path() / "halvern-settled-table").string();
    std::size_t n = 1000;
    double dense = 0.025, common = 0.3;
    bool reference = false, gmt = true;
    std::vector<std::string> only;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const auto next = [&]() { return k + 1 < argc ? std::string(argv[++k]) : std::string(); };
        if (a == "--halvern") halvern = next();
        else if (a == "--n") n = std::stoul(next());
        else if (a == "--dense") dense = std::stod(next());
        else if (a == "--common") common = std::stod(next());
        else if (a == "--work") work = next();
        else if (a == "--reference") reference = true;
        else if (a == "--no-gmt") gmt = false;
        else if (a == "--cases") {
            std::stringstream list(next());
            for (std::string c; std::getline(list, c, ',');) only.push_back(c);
        } else {
            std::cerr << "unknown argument " << a << "\n";
            return 2;
        }
    }
    if (halvern.empty()) {
        std::cerr << "usage: settled_table_bench --halvern PATH [--n N] [--dense D] [--cases a,b] [--reference] [--no-gmt]\n";
        return 2;
    }
    std::cout << "| case | grid | samples | passes | outcome | RMS / max / far m | s | ref passes | ref RMS / max / far m | "
                 "ref s | max |tool - ref| m | GMT RMS / max / far m | GMT s |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const ToolCase& c : tool_cases(n, dense, common)) {
        if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
        const std::string dir = work + "/" + c.name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const std::vector<std::string> words = write_case(c, dir, dir + "/tool.grd");
        const ToolGrid g = case_grid(c);
        std::vector<std::string> cmd{halvern};
        cmd.insert(cmd.end(), words.begin(), words.end());
        const Run tool = run(cmd, dir + "/tool.log");
        const bool rejected = tool.log.find("Result rejected:") != std::string::npos;
        const bool written = std::filesystem::exists(dir + "/tool.grd");
        std::string outcome = tool.exitCode == 0 && !rejected && written    ? "settled"
                              : tool.exitCode == 1 && rejected && !written ? "failed"
                                                                           : "DEFECT exit " + std::to_string(tool.exitCode);
        const std::string toolError = written ? figures(error_of(c, read_dsaa(dir + "/tool.grd"))) : "-";

        std::string refPasses = "-", refError = "-", refSeconds = "-", refDifference = "-";
        if (reference) {
            std::vector<std::string> refCmd = cmd;
            refCmd[std::find(refCmd.begin(), refCmd.end(), "-o") - refCmd.begin() + 1] = dir + "/ref.grd";
            refCmd.insert(refCmd.end(), {"-r", "1e-7", "-i", "3000000"});
            const Run ref = run(refCmd, dir + "/ref.log");
            refPasses = passes_of(ref.log) + (ref.exitCode == 0 ? "" : " (exit " + std::to_string(ref.exitCode) + ")");
            refSeconds = std::to_string(ref.seconds).substr(0, 6);
            if (ref.exitCode == 0) {
                const DsaaGrid settled = read_dsaa(dir + "/ref.grd");
                refError = figures(error_of(c, settled));
                if (written) {
                    char text[32];
                    std::snprintf(text, sizeof text, "%.3g", largest_difference(read_dsaa(dir + "/tool.grd"), settled));
                    refDifference = text;
                }
            }
        }

        std::string gmtError = "-", gmtSeconds = "-";
        if (gmt) {
            // GMT gets the samples inside the area, as the program grids them.
            std::ifstream all(dir + "/points.csv");
            std::ofstream inside(dir + "/gmt.csv");
            double zMin = 1e300, zMax = -1e300;
            for (std::string line; std::getline(all, line);) {
                double x = 0, y = 0, z = 0;
                if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &x, &y, &z) != 3 || x > 1000.0 || y > 1000.0) continue;
                inside << line << '\n';
                zMin = std::min(zMin, z);
                zMax = std::max(zMax, z);
            }
            inside.close();
            char spacing[128], limit[64];
            std::snprintf(spacing, sizeof spacing, "-I%.10g/%.10g", 1000.0 / static_cast<double>(g.columns - 1),
                          1000.0 / static_cast<double>(g.rows - 1));
            std::snprintf(limit, sizeof limit, "-C%.10g", 1e-4 * (zMax - zMin));
            const Run s = run({"gmt", "surface", dir + "/gmt.csv", "-R0/1000/0/1000", spacing, "-T0", "-Z1.4", limit,
                               "-N20000", "-G" + dir + "/gmt.nc=nd", "-Vi"},
                              dir + "/gmt.log", dir);
            gmtSeconds = std::to_string(s.seconds).substr(0, 6);
            if (s.exitCode == 0 &&
                std::system(("cd " + quoted(dir) + " && gmt grd2xyz " + quoted(dir + "/gmt.nc") + " -bo3d > " + quoted(dir + "/gmt.bin")).c_str()) ==
                    0)
                gmtError = figures(gmt_error(c, dir + "/gmt.bin", 1000.0 / static_cast<double>(std::min(g.columns, g.rows) - 1)));
        }
        std::size_t samples = 0;
        {
            std::ifstream p(dir + "/points.csv");
            for (std::string line; std::getline(p, line);) ++samples;
        }
        std::cout << "| " << c.name << " | " << g.columns << "x" << g.rows << " | " << samples - 1 << " | "
                  << passes_of(tool.log) << coarse_passes(tool.log) << " | " << outcome << " | " << toolError << " | "
                  << std::to_string(tool.seconds).substr(0, 6) << " | " << refPasses << " | " << refError << " | "
                  << refSeconds << " | " << refDifference << " | " << gmtError << " | " << gmtSeconds << " |" << std::endl;
    }
    return 0;
}
