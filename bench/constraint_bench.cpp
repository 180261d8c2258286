// The constraint and fault-impact stages on a 1001 x 1001 grid: 100 000
// samples, with and without 5 000 fault segments, through the segment index
// and through the plain scans; the constraint stage on small grids; what
// parking the target's constraint while the iteration runs costs, on
// 1001 x 1001 and 2001 x 2001 nodes; and the first touch of a new
// 2001 x 2001 matrix of points on huge pages and on ordinary ones.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "interpolator/constraint_literal.h"
#include "interpolator/fault_impact_literal.h"
#include "qegridinterpolator.h"
#include "qeparkedconstraint_priv.h"
#include "qestageinputs_priv.h"
#include "qestages_priv.h"

namespace {

constexpr std::size_t nodes = 1001;
constexpr double extent = 1000.0;

std::vector<qel::Point3D> samples(std::size_t n = 100000) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, extent);
    std::vector<qel::Point3D> s;
    s.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = u(rng), y = u(rng);
        s.emplace_back(x, y, std::sin(x / 50) * std::cos(y / 70) * 100);
    }
    return s;
}

// 100 faults of 50 segments each: 80 open walks of about 5 units a step and
// 20 closed outlines of radius 10 to 40.
std::vector<qel::Fault> faults() {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0, extent), step(-5, 5), r(10, 40);
    std::vector<qel::Fault> f;
    for (int k = 0; k < 80; ++k) {
        std::vector<qel::Point2D> pts;
        qel::Point2D p(u(rng), u(rng));
        const double dx = step(rng), dy = step(rng);
        for (int v = 0; v <= 50; ++v) {
            pts.push_back(p);
            p = qel::Point2D(p.x + dx + step(rng) * 0.3, p.y + dy + step(rng) * 0.3);
        }
        f.emplace_back("open", pts);
    }
    for (int k = 0; k < 20; ++k) {
        std::vector<qel::Point2D> pts;
        const double cx = u(rng), cy = u(rng), radius = r(rng);
        for (int v = 0; v < 50; ++v) {
            const double a = 2 * M_PI * v / 50;
            pts.emplace_back(cx + radius * std::cos(a), cy + radius * 0.6 * std::sin(a));
        }
        pts.push_back(pts.front());
        f.emplace_back("closed", pts);
    }
    return f;
}

// The stages' inputs.
struct Inputs {
    qel::GridGeometry geometry = qel::GridGeometry::spanning({0, extent}, {0, extent}, nodes, nodes);
    std::vector<qel::Point3D> points;
    std::vector<qel::Fault> cuts;
    std::shared_ptr<qel::Matrix<double>> target = std::make_shared<qel::Matrix<double>>(nodes, nodes, 0.0);

    Inputs(bool withFaults, std::size_t n)
        : points(samples(n)), cuts(withFaults ? faults() : std::vector<qel::Fault>{}) {}
};

// indexed false: the literal forms with plain scans over every fault.
void constraints(Inputs& in, bool indexed) {
    qel::GridInterpolator::ConstraintPtr c;
    if (indexed) {
        qel::build_constraints(in.geometry, in.points, {}, in.cuts, {}, *in.target, c);
    } else {
        halvern_test::literal_constraints(in.geometry, in.points, {}, in.cuts, *in.target, c,
                                          [&in](qel::GridInterpolator::ConstraintPtr& m, std::size_t column,
                                                std::size_t row, double dx, double dy, const qel::Point3D& p) {
                                              qel::offer_constraint_point(in.geometry, in.cuts, *m, column, row, dx,
                                                                          dy, p);
                                          });
    }
    benchmark::DoNotOptimize(c);
}

void fault_impact(Inputs& in, bool indexed) {
    qel::GridInterpolator::MatrixPtr inFault, affect;
    if (indexed) {
        qel::build_fault_impact(in.geometry, in.cuts, {}, inFault, affect);
    } else {
        halvern_test::literal_fault_impact(in.geometry, in.cuts, inFault, affect);
    }
    benchmark::DoNotOptimize(inFault);
}

// range(0) samples, 100 000 or 10^6 (one sample per node).
void BM_ConstraintNoFaults(benchmark::State& state) {
    Inputs in(false, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) constraints(in, true);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConstraintFaults(benchmark::State& state) {
    Inputs in(true, 100000);
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) constraints(in, indexed);
    state.SetLabel(indexed ? "segment index" : "plain scan");
    state.SetItemsProcessed(state.iterations() * 100000);
}

void BM_FaultImpact(benchmark::State& state) {
    Inputs in(true, 100000);
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) fault_impact(in, indexed);
    state.SetLabel(indexed ? "segment index" : "plain scan");
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(nodes * nodes));
}

// Parks and restores the constraint of 100 000 samples on range(0) x
// range(0) nodes, the dense matrix at every node (24 bytes a node) against
// the parked one's elements of the data nodes.
void BM_ParkConstraint(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto geometry = qel::GridGeometry::spanning({0.0, extent}, {0.0, extent}, n, n);
    qel::Matrix<double> target(n, n, 0.0);
    qel::GridInterpolator::ConstraintPtr constraint;
    qel::build_constraints(geometry, samples(), {}, {}, {}, target, constraint);
    std::size_t dataNodes = 0;
    for (const qel::Point3D& p : *constraint) dataNodes += p.isNan() ? 0 : 1;
    for (auto _ : state) {
        qel::ParkedConstraint parked;
        parked.park(constraint);
        parked.restore(constraint);
        benchmark::DoNotOptimize(constraint);
    }
    state.counters["dense MB"] = static_cast<double>(n * n * sizeof(qel::Point3D)) / 1e6;
    state.counters["parked MB"] =
        static_cast<double>(dataNodes * (sizeof(qel::Point3D) + sizeof(std::size_t))) / 1e6;
}

// A new 2001 x 2001 matrix of points written once: range(0) 1 as the
// matrix allocates it (huge pages advised), 0 as a plain vector.
void BM_FirstTouch(benchmark::State& state) {
    constexpr std::size_t n = 2001;
    const qel::Point3D blank;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            qel::Matrix<qel::Point3D> m(n, n, blank);
            benchmark::DoNotOptimize(&m(0, 0));
        } else {
            std::vector<qel::Point3D> v(n * n, blank);
            benchmark::DoNotOptimize(v.data());
        }
    }
    state.SetLabel(state.range(0) != 0 ? "huge pages advised" : "ordinary pages");
}

// The stage on the cascade's smaller grids, range(0) nodes a side, with
// 10 000 samples: there the set-up of the stage's tasks, not the offers,
// takes most of the time, and a run builds some ten such grids.
void BM_ConstraintSmallGrid(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const qel::GridGeometry geometry = qel::GridGeometry::spanning({0, extent}, {0, extent}, n, n);
    const std::vector<qel::Point3D> points = samples(10000);
    qel::Matrix<double> target(n, n, 0.0);
    for (auto _ : state) {
        qel::GridInterpolator::ConstraintPtr c;
        qel::build_constraints(geometry, points, {}, {}, {}, target, c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

BENCHMARK(BM_ConstraintSmallGrid)->Arg(63)->Arg(126)->Arg(251)->Arg(501)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConstraintNoFaults)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConstraintFaults)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FaultImpact)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstTouch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParkConstraint)->Arg(1001)->Arg(2001)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
