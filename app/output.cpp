#include "output.h"

#include <pystring/pystring.h>

#include <any>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "mapdoc/grid.h"
#include "mapdoc/mesh.h"
#include "mapdoc/staging.h"
#include "signals.h"
#include "smoothing.h"

namespace halvern {

namespace {

std::unique_ptr<mapdoc::Curve> copyCurve(const mapdoc::Curve& curve) {
    auto copy = std::make_unique<mapdoc::Curve>(curve);
    copy->updateExtent();
    return copy;
}

// The display of a contour layer: the traced curve itself is drawn by the
// embellishment, not as a plain line.
std::unique_ptr<mapdoc::CurveDisplay> contourDisplay(std::unique_ptr<mapdoc::Embellishment> item) {
    auto display = std::make_unique<mapdoc::CurveDisplay>();
    display->enableDrawSourceCurve(false);
    display->add(std::move(item));
    return display;
}

// How often a save under way looks for a signal.
constexpr auto save_poll_interval = std::chrono::milliseconds(100);

// Shared by the save's thread and the run's: the run may leave first.
struct SaveState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr failure;
    mapdoc::SaveReport report;
};

// Saves the document on a thread of its own while this one polls for a
// signal: a writer cannot be interrupted, and a large document takes it
// tens of seconds. On a signal the save is abandoned at once (its staging
// folder removed) and the run stops; the writer goes on into files that no
// longer exist until the program ends, which it then does without waiting
// for it. A save that has not begun writing fails at its start, and one
// already putting its files in place finishes: both are waited for.
mapdoc::SaveReport save_document(const std::shared_ptr<const mapdoc::Document>& document,
                                 const std::string& outputFile) {
    const auto state = std::make_shared<SaveState>();
    std::thread saver([document, outputFile, state] {
        std::exception_ptr failure;
        mapdoc::SaveReport report;
        try {
            // Asked once more after the write, before the file replaces the output.
            report = document->save(outputFile, interrupted);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->failure = failure;
        state->report = report;
        state->done = true;
        state->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->finished.wait_for(lock, save_poll_interval, [&state] { return state->done; })) {
        if (interrupted() && mapdoc::abandon_staged_saves() == mapdoc::SaveStop::abandoned) {
            saver.detach();
            stop_if_interrupted();
        }
    }
    lock.unlock();
    saver.join();
    if (state->failure) std::rethrow_exception(state->failure);
    return state->report;
}

}  // namespace

bool writeOutput(qel::GridInterpolator& gi, double /*fillValue*/, const CurveList* faultCurves,
                 const std::string& borderFile, const std::string& outputFile, double contourStep,
                 int contourMarkStep, int insertTimes, int smoothTimes, double zMin, double zMax) {
    std::map<std::string, std::any> params = gi.params();
    const double xMin = std::any_cast<double>(params.at("x_min"));
    const double yMin = std::any_cast<double>(params.at("y_min"));
    const int xCount = static_cast<int>(std::any_cast<std::size_t>(params.at("x_nodes")));
    const int yCount = static_cast<int>(std::any_cast<std::size_t>(params.at("y_nodes")));
    const double dx = std::any_cast<double>(params.at("x_grid_size"));
    const double dy = std::any_cast<double>(params.at("y_grid_size"));

    CurveList borderCurves = readBorderCurves(borderFile);
    std::unique_ptr<mapdoc::Grid> grid =
        createGrid(xMin, yMin, gi.matrix(), xCount, yCount, dx, dy, zMin, zMax, borderCurves);
    const DocumentSettings settings{faultCurves, contourStep, contourMarkStep, insertTimes, smoothTimes};
    return writeDocument(outputFile, settings, std::move(grid), std::move(borderCurves));
}

CurveList readBorderCurves(const std::string& borderFile) {
    CurveList curves;
    if (!mapdoc::fileExists(borderFile)) return curves;
    const std::string name = pystring::strip(borderFile);
    if (isNoFile(name)) return curves;
    mapdoc::Document document;
    if (!document.read(name)) return curves;
    for (const auto& element : document.elements()) {
        if (element->type() == mapdoc::ElementType::Curve) curves.push_back(copyCurve(*element->curve()));
    }
    return curves;
}

bool isInsideAnyCurve(const CurveList& curves, double x, double y) {
    for (const auto& curve : curves) {
        if (curve->isInside(x, y)) return true;
    }
    return false;
}

std::unique_ptr<mapdoc::Grid> createGrid(double xMin, double yMin, const std::shared_ptr<qel::Matrix<double>>& matrix,
                                         int xCount, int yCount, double dx, double dy, double zMin, double zMax,
                                         const CurveList& borderCurves) {
    auto grid = std::make_unique<mapdoc::Grid>();
    grid->create(xCount, yCount, xMin, yMin, dx, dy);
    const qel::Matrix<double>& m = *matrix;
    // Row by row: matrix row j is grid row j, both stored along x, so both
    // are read and written in storage order.
    for (int j = 0; j < yCount; ++j) {
        // Each node is tested against every border curve: long with a long border.
        stop_if_interrupted();
        const double y = grid->y(j);
        const double* row = &m(static_cast<long long>(j), 0);
        for (int i = 0; i < xCount; ++i) {
            double v = row[i];
            // NaN fails both comparisons, so only finite in-range values stay.
            if (!std::isfinite(v) || !(v >= zMin && v <= zMax)) v = mapdoc::Grid::kBlank;
            if (!borderCurves.empty() && !isInsideAnyCurve(borderCurves, grid->x(i), y)) v = mapdoc::Grid::kBlank;
            grid->setValue(i, j, v);
        }
    }
    grid->zMin = zMin;
    grid->zMax = zMax;
    return grid;
}

void addBorderLayer(mapdoc::Document& document, CurveList borderCurves) {
    mapdoc::Layer& layer = document.findAddLayer(kBorderLayer);
    for (auto& curve : borderCurves) {
        const mapdoc::Position position = document.addElement(std::move(curve));
        document.setElementLayer(position, layer);
    }
}

bool addFaults(const CurveList* faultCurves, mapdoc::Document& document, mapdoc::Grid& grid) {
    if (faultCurves == nullptr) return false;
    mapdoc::Layer& layer = document.findAddLayer(kFaultLayer);
    for (const auto& curve : *faultCurves) {
        std::unique_ptr<mapdoc::Curve> copy = copyCurve(*curve);
        const mapdoc::Curve& fault = *copy;
        const mapdoc::Position position = document.addElement(std::move(copy));
        document.setElementLayer(position, layer);
        grid.addFault(fault);
    }
    return true;
}

void addContourCurves(mapdoc::Document& document, const CurveList& curves, const std::vector<std::string>& layerNames) {
    for (std::size_t k = 0; k < curves.size() && k < layerNames.size(); ++k) {
        // A smoothed line may hold millions of points.
        stop_if_interrupted();
        if (!curves[k]) continue;
        const mapdoc::Curve& traced = *curves[k];
        auto copy = std::make_unique<mapdoc::Curve>(traced.size());
        for (std::size_t p = 0; p < traced.size(); ++p) {
            copy->x[p] = traced.x[p];
            copy->y[p] = traced.y[p];
            copy->z[p] = traced.z[p];
        }
        copy->attribute = traced.attribute;
        copy->updateExtent();
        if (!traced.name.empty()) copy->name = traced.name;
        const mapdoc::Position position = document.addElement(std::move(copy));
        document.setElementLayer(position, layerNames[k]);
    }
}

void addContours(mapdoc::Document& document, const mapdoc::Mesh& mesh, const mapdoc::Grid& grid, double contourStep,
                 int contourMarkStep) {
    if (std::fabs(contourStep) < kMinContourStep) return;

    if (document.findLayer(kLabelledContourLayer) == nullptr) {
        auto labels = std::make_unique<mapdoc::CurveLabels>();
        // Text sized to the map: a 300th of its width, with a gap of 6 % of it.
        labels->textSize = mesh.rect().width() / 300.0;
        labels->gap = 0.06 * labels->textSize;
        labels->setting = 0;
        document.findAddLayer(kLabelledContourLayer).setCurveDisplay(contourDisplay(std::move(labels)));
    }
    if (document.findLayer(kPlainContourLayer) == nullptr) {
        auto properties = std::make_unique<mapdoc::CurveProperties>();
        properties->setting = 0;
        document.findAddLayer(kPlainContourLayer).setCurveDisplay(contourDisplay(std::move(properties)));
    }

    CurveList curves;
    std::vector<std::string> layerNames;
    mesh.createContours(curves, layerNames, contourStep, contourMarkStep, kLabelledContourLayer, kPlainContourLayer,
                        grid.zMin, grid.zMax);
    // The tracing stops early on a signal: its curves are no result.
    stop_if_interrupted();
    addContourCurves(document, curves, layerNames);
}

std::shared_ptr<mapdoc::Document> buildDocument(const DocumentSettings& settings, std::unique_ptr<mapdoc::Grid> grid,
                                                CurveList borderCurves) {
    auto document = std::make_shared<mapdoc::Document>();
    auto ownedMesh = std::make_unique<mapdoc::Mesh>();
    mapdoc::Mesh& mesh = *ownedMesh;
    mapdoc::Layer& meshLayer = document->findAddLayer(kMeshLayer);
    document->setElementLayer(document->addElement(std::move(ownedMesh)), meshLayer);

    mesh.setGrid(std::move(grid));
    mesh.contourInsertTimes = settings.insertTimes;
    mesh.contourStop = [] { return interrupted(); };
    mapdoc::Grid& meshGrid = *mesh.grid();

    addBorderLayer(*document, std::move(borderCurves));
    addFaults(settings.faultCurves, *document, meshGrid);
    // No limit on the passes: a long smoothing is the user's choice, as it
    // stops on a signal.
    for (int pass = 0; pass < settings.smoothTimes; ++pass) {
        stop_if_interrupted();
        smooth_grid_across_faults(document, meshGrid, 1.0, interrupted);
    }
    stop_if_interrupted();
    addContours(*document, mesh, meshGrid, settings.contourStep, settings.contourMarkStep);

    mesh.enableUpdateRuler(true);
    mesh.updateColorRuler();
    stop_if_interrupted();
    return document;
}

bool writeDocument(const std::string& outputFile, const DocumentSettings& settings,
                   std::unique_ptr<mapdoc::Grid> grid, CurveList borderCurves) {
    const std::shared_ptr<mapdoc::Document> document =
        buildDocument(settings, std::move(grid), std::move(borderCurves));
    const mapdoc::SaveReport report = save_document(document, outputFile);
    if (report.skippedCurves > 0) {
        // The program's standard error: what the file lacks is no failure.
        std::string first;
        if (!report.firstSkippedName.empty()) first += " \"" + report.firstSkippedName + "\"";
        if (!report.firstSkippedLayer.empty()) first += " on layer " + report.firstSkippedLayer;
        std::cerr << "halvern: " << report.skippedCurves << " curve" << (report.skippedCurves == 1 ? "" : "s")
                  << " of fewer than two vertices left out of " << outputFile << ", a line needs two"
                  << (first.empty() ? "" : " (first:" + first + ")") << "\n";
        std::cerr.flush();
    }
    return true;
}

}  // namespace halvern
