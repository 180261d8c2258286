// Direct solves of the node equations in strips along the grid's border.

#include "qeborderstrips_priv.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include "qestages_priv.h"
#include "utils/qereport_priv.h"

namespace qel {

BandLU::BandLU(std::size_t n_, std::size_t kl_, std::size_t ku_)
    : n(n_), kl(kl_), ku(ku_), stride(2 * kl_ + ku_ + 1), pivots(n_, 0) {
    // As a large matrix's buffer, the band is advised onto huge pages
    // before its zeros, its first writes.
    band.reserve(n * stride);
    detail::advise_huge_pages(band.data(), band.capacity() * sizeof(double));
    band.assign(n * stride, 0.0);
}

// Row r's entries beyond column r + ku are the fill of the interchanges;
// the multipliers stay where they were computed, so the solve interchanges
// and eliminates step by step, as the factoring did.
void BandLU::factor() {
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t lastRow = std::min(n - 1, c + kl);
        const std::size_t lastColumn = std::min(n - 1, c + ku + kl);
        std::size_t p = c;
        for (std::size_t r = c + 1; r <= lastRow; ++r) {
            if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
        }
        pivots[c] = p;
        if (!(at(p, c) != 0.0)) throw std::runtime_error("A border strip's equations are singular");
        if (p != c) {
            for (std::size_t k = c; k <= lastColumn; ++k) std::swap(at(c, k), at(p, k));
        }
        const double pivot = at(c, c);
        for (std::size_t r = c + 1; r <= lastRow; ++r) {
            const double f = at(r, c) / pivot;
            at(r, c) = f;
            if (f == 0.0) continue;
            for (std::size_t k = c + 1; k <= lastColumn; ++k) at(r, k) -= f * at(c, k);
        }
    }
}

void BandLU::solve(std::vector<double>& b) const {
    for (std::size_t c = 0; c < n; ++c) {
        std::swap(b[c], b[pivots[c]]);
        const std::size_t lastRow = std::min(n - 1, c + kl);
        for (std::size_t r = c + 1; r <= lastRow; ++r) b[r] -= at(r, c) * b[c];
    }
    for (std::size_t c = n; c-- > 0;) {
        const std::size_t lastColumn = std::min(n - 1, c + ku + kl);
        double sum = b[c];
        for (std::size_t k = c + 1; k <= lastColumn; ++k) sum -= at(c, k) * b[k];
        b[c] = sum / at(c, c);
    }
}

namespace {

constexpr std::size_t period = 2 * BorderStrips::reach + 1;
// Unknowns ordered along the strip, across it first: an equation couples
// unknowns at most `reach` steps along, so within this many places.
constexpr std::size_t half_band = BorderStrips::reach * BorderStrips::width + BorderStrips::width - 1;

}  // namespace

BorderStrips::BorderStrips(const MinCurvSweep& sweep_, Matrix<double>& ext_, std::size_t R_, std::size_t C_,
                           double ratio_, const RowShares& shares)
    : sweep(sweep_), ext(ext_), R(R_), C(C_), ratio(ratio_) {
    if (R < 2 * width || C < 2 * width) QEL_THROW("Border strips need a grid of two strips a side");
    const std::size_t w = width;
    const struct {
        std::size_t i0, j0;
        bool alongRows;
    } shapes[4] = {{0, 0, true}, {R - w, 0, true}, {0, 0, false}, {0, C - w, false}};
    for (const auto& shape : shapes) {
        const std::size_t length = shape.alongRows ? C : R;
        strips.push_back(Strip{shape.i0, shape.j0, shape.alongRows, length, BandLU(0, 0, 0),
                               std::vector<double>(length * w), std::vector<double>(shape.alongRows ? C : 0)});
    }
    // The four bands are zeroed at once: most of their time goes into the
    // first writes to new pages (18 MB on 1001 x 1001), which the probes
    // below would otherwise pay one strip after another.
    const auto in_shares = [&shares](std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
        if (shares) {
            shares(count, body);
        } else {
            body(0, count);
        }
    };
    in_shares(strips.size(), [this](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) strips[k].lu = BandLU(strips[k].length * width, half_band, half_band);
    });
    std::vector<double> zero;
    std::vector<double> probed;
    for (Strip& strip : strips) {
        const std::size_t length = strip.length;
        update_min_curv_boundary(ext, C, R, ratio);
        residual(strip, zero);
        // Probe every period-th node along, one place across at a time: an
        // equation sees at most one probed node. The equations are affine,
        // so a probe's residual less the unprobed one is the column whatever
        // the nodes hold; each probe raises its nodes by 1 and puts back
        // what they held.
        std::vector<double> held(length);
        for (std::size_t across = 0; across < w; ++across) {
            for (std::size_t phase = 0; phase < period; ++phase) {
                const auto probe = [&](bool raise) {
                    for (std::size_t along = phase; along < length; along += period) {
                        double& node = ext(static_cast<long long>(strip.node_row(across, along) + 2),
                                           static_cast<long long>(strip.node_column(across, along) + 2));
                        if (raise) {
                            held[along] = node;
                            node += 1.0;
                        } else {
                            node = held[along];
                        }
                    }
                };
                probe(true);
                update_min_curv_boundary(ext, C, R, ratio);
                residual(strip, probed);
                probe(false);
                for (std::size_t along = 0; along < length; ++along) {
                    // The probed node within reach of this one.
                    const std::size_t offset = (phase + period - along % period) % period;
                    const long long d = offset <= reach ? static_cast<long long>(offset)
                                                        : static_cast<long long>(offset) - static_cast<long long>(period);
                    const long long source = static_cast<long long>(along) + d;
                    if (source < 0 || source >= static_cast<long long>(length)) continue;
                    const std::size_t column = static_cast<std::size_t>(source) * w + across;
                    for (std::size_t a = 0; a < w; ++a) {
                        const std::size_t unknown = along * w + a;
                        strip.lu.at(unknown, column) = probed[unknown] - zero[unknown];
                    }
                }
            }
        }
    }
    update_min_curv_boundary(ext, C, R, ratio);
    // The probes share the matrix and its rings, so they run in turn; the
    // factoring, most of the work (on 2001 x 2001 about 20 ms a strip),
    // reads each strip's own band only.
    in_shares(strips.size(), [this](std::size_t first, std::size_t end) {
        for (std::size_t k = first; k < end; ++k) strips[k].lu.factor();
    });
}

void BorderStrips::residual(Strip& strip, std::vector<double>& out) const {
    const std::size_t w = width;
    out.assign(strip.length * w, 0.0);
    if (strip.alongRows) {
        for (std::size_t across = 0; across < w; ++across) {
            sweep.residual_row(strip.i0 + across, 0, C, true, strip.row.data());
            for (std::size_t along = 0; along < C; ++along) out[along * w + across] = strip.row[along];
        }
    } else {
        for (std::size_t along = 0; along < R; ++along) {
            sweep.residual_row(along, strip.j0, strip.j0 + w, true, &out[along * w]);
        }
    }
}

double BorderStrips::solve_strip(Strip& strip) {
    std::vector<double>& b = strip.b;
    residual(strip, b);
    for (double& v : b) v = -v;
    strip.lu.solve(b);
    double largest = 0.0;
    for (std::size_t along = 0; along < strip.length; ++along) {
        for (std::size_t across = 0; across < width; ++across) {
            const double d = b[along * width + across];
            ext(static_cast<long long>(strip.node_row(across, along) + 2),
                static_cast<long long>(strip.node_column(across, along) + 2)) += d;
            largest = combine_change(largest, std::fabs(d));
        }
    }
    return largest;
}

double BorderStrips::solve_in_turn() {
    double largest = 0.0;
    for (Strip& strip : strips) {
        update_min_curv_boundary(ext, C, R, ratio);
        largest = combine_change(largest, solve_strip(strip));
    }
    return largest;
}

// In turn, the second strip of a pair would see the ring rules applied to
// the nodes the first has changed; the ring cells it reads follow from its
// own side's nodes only, which the first neither reads nor writes (apart),
// so both can start from one application of the rules, and each writes
// only its own nodes while the other reads only its own side.
double BorderStrips::solve_pair(std::size_t first, const RowShares& shares) {
    double changes[2] = {0.0, 0.0};
    update_min_curv_boundary(ext, C, R, ratio);
    shares(2, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) changes[k] = solve_strip(strips[first + k]);
    });
    return combine_change(changes[0], changes[1]);
}

double BorderStrips::solve(const RowShares& shares) {
    if (R < apart || C < apart) return solve_in_turn();
    const double rows = solve_pair(0, shares);
    return combine_change(rows, solve_pair(2, shares));
}

}  // namespace qel
