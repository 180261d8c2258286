// Node equations of the iteration near faults (see qenearfault_priv.h).
//
// Notation: node (i, j) is row i, column j of an R x C grid; "right" links
// (i, j)-(i, j+1), "up" links (i, j)-(i+1, j); mask bit 5 dy + dx + 12
// stands for the neighbour dx columns and dy rows away.

#include "qenearfault_priv.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

namespace {

// The fewest nodes of a compartment (the nodes that clear links join) in
// which data nodes near a fault take their data rows.
constexpr std::size_t min_data_compartment = 25;
// The fewest data nodes that keep their samples in a compartment in which a
// data node near a fault whose data row cannot be formed leaves its sample
// (about four samples, each bound to up to four nodes).
constexpr std::size_t min_anchor_nodes = 16;

int node_mask(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 33554432.0) value = 33554431.0;
    return static_cast<int>(value) & 0x1FFFFFF;
}

bool has_bit(int mask, int dx, int dy) { return ((mask >> (5 * dy + dx + 12)) & 1) != 0; }

// One term of the energy: up to four nodes with their coefficients.
struct Term {
    int count;
    std::array<std::array<long long, 2>, 4> nodes;  // (row, column)
    std::array<double, 4> c;
    double weight;
};

class Links {
public:
    Links(const Matrix<double>& pointInFault, const Matrix<double>* faultAffect)
        : R(pointInFault.rows()), C(pointInFault.columns()), right(R * C, 1), up(R * C, 1), inFault(R * C, 0) {
        std::vector<int> masks(R * C);
        for (std::size_t n = 0; n < R * C; ++n) masks[n] = node_mask(pointInFault[static_cast<long long>(n)]);
        if (faultAffect != nullptr) {
            for (std::size_t i = 0; i < R; ++i) {
                for (std::size_t j = 0; j < C; ++j) {
                    inFault[i * C + j] =
                        (*faultAffect)[static_cast<long long>((i + 2) * (C + 4) + j + 2)] > 0.0 ? 1 : 0;
                }
            }
        }
        for (std::size_t i = 0; i < R; ++i) {
            for (std::size_t j = 0; j < C; ++j) {
                const std::size_t n = i * C + j;
                if (j + 1 < C) {
                    right[n] = !inFault[n] && !inFault[n + 1] && !has_bit(masks[n], 1, 0) &&
                               !has_bit(masks[n + 1], -1, 0);
                }
                if (i + 1 < R) {
                    up[n] = !inFault[n] && !inFault[n + C] && !has_bit(masks[n], 0, 1) && !has_bit(masks[n + C], 0, -1);
                }
            }
        }
    }

    bool in_fault(long long i, long long j) const { return inFault[index(i, j)] != 0; }

    // Each node's compartment (the nodes reached from it over clear links)
    // as a label, and the number of nodes of each label.
    std::pair<std::vector<std::size_t>, std::vector<std::size_t>> compartments() const {
        std::vector<std::size_t> label(R * C, static_cast<std::size_t>(-1));
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> stack;
        for (std::size_t start = 0; start < R * C; ++start) {
            if (label[start] != static_cast<std::size_t>(-1)) continue;
            const std::size_t id = sizes.size();
            sizes.push_back(0);
            label[start] = id;
            stack.push_back(start);
            while (!stack.empty()) {
                const std::size_t n = stack.back();
                stack.pop_back();
                ++sizes[id];
                const std::size_t i = n / C, j = n % C;
                const auto visit = [&](bool clear, std::size_t m) {
                    if (clear && label[m] == static_cast<std::size_t>(-1)) {
                        label[m] = id;
                        stack.push_back(m);
                    }
                };
                if (j + 1 < C) visit(right[n] != 0, n + 1);
                if (j > 0) visit(right[n - 1] != 0, n - 1);
                if (i + 1 < R) visit(up[n] != 0, n + C);
                if (i > 0) visit(up[n - C] != 0, n - C);
            }
        }
        return {std::move(label), std::move(sizes)};
    }

    // Whether node (i + da, j + db), a side or diagonal neighbour, lies in
    // the grid and on the node's side: the link to it, or every link of the
    // cell the two span, is clear.
    bool row_inside(long long i) const { return i >= 0 && i < static_cast<long long>(R); }
    bool column_inside(long long j) const { return j >= 0 && j < static_cast<long long>(C); }

    bool connected(long long i, long long j, int da, int db) const {
        if (da == 0 && db == 0) return true;
        const long long a = i + da, b = j + db;
        if (a < 0 || b < 0 || a >= static_cast<long long>(R) || b >= static_cast<long long>(C)) return false;
        if (da == 0) return right[index(i, std::min(j, b))] != 0;
        if (db == 0) return up[index(std::min(i, a), j)] != 0;
        const long long ca = std::min(i, a), cb = std::min(j, b);
        return right[index(ca, cb)] && right[index(ca + 1, cb)] && up[index(ca, cb)] && up[index(ca, cb + 1)];
    }

    // The terms that hold node (i, j), in a fixed order: the row terms
    // centred on columns j - 1, j, j + 1, the column terms centred on rows
    // i - 1, i, i + 1, the cell terms with lower-left corner (i - 1, j - 1),
    // (i - 1, j), (i, j - 1), (i, j). Each comes with whether it is kept.
    template <typename Visit>
    void terms_of(long long i, long long j, double r, Visit&& visit) const {
        const double r2 = r * r;
        const long long Rl = static_cast<long long>(R), Cl = static_cast<long long>(C);
        for (long long c = j - 1; c <= j + 1; ++c) {
            if (c < 1 || c > Cl - 2) continue;
            visit(Term{3, {{{i, c - 1}, {i, c}, {i, c + 1}}}, {1.0, -2.0, 1.0, 0.0}, 1.0},
                  right[index(i, c - 1)] && right[index(i, c)]);
        }
        for (long long c = i - 1; c <= i + 1; ++c) {
            if (c < 1 || c > Rl - 2) continue;
            visit(Term{3, {{{c - 1, j}, {c, j}, {c + 1, j}}}, {1.0, -2.0, 1.0, 0.0}, r2 * r2},
                  up[index(c - 1, j)] && up[index(c, j)]);
        }
        for (long long a = i - 1; a <= i; ++a) {
            for (long long b = j - 1; b <= j; ++b) {
                if (a < 0 || b < 0 || a > Rl - 2 || b > Cl - 2) continue;
                visit(Term{4, {{{a, b}, {a, b + 1}, {a + 1, b}, {a + 1, b + 1}}}, {1.0, -1.0, -1.0, 1.0}, 2.0 * r2},
                      right[index(a, b)] && right[index(a + 1, b)] && up[index(a, b)] && up[index(a, b + 1)]);
            }
        }
    }

private:
    std::size_t index(long long i, long long j) const {
        return static_cast<std::size_t>(i) * C + static_cast<std::size_t>(j);
    }

    std::size_t R, C;
    std::vector<char> right, up, inFault;
};

// The data row near a fault: P times the energy row plus kappa times the
// data correction of the square-cell data equation, written as
//   4 P (dxx + dyy) + 16 (1 + xi)(1 + eta) U(0,0) - n1 U(t,-s) - n2 U(0,-s)
//   - n3 U(-t,0) - n4 U(-t,s) - 16 z,
// P = (xi + eta)(1 + xi + eta), n1 = 4 [(xi - eta)(1 + xi + eta) + 2 xi eta],
// n2 = 8 (xi + eta)(1 + eta - xi), n3 = 8 (xi + eta)(1 + xi - eta),
// n4 = 4 [(eta - xi)(1 + xi + eta) + 2 xi eta]; dxx and dyy, the node's
// own row and column terms, are left out with those terms. Exact on planes.
// False when a cell of the correction is cut off, or beyond the grid and not
// to be continued from inside; `cut` marks the nodes with a term left out
// (row-major, `columns` a row).
bool data_row(const Links& links, const std::vector<char>& cut, long long columns, long long i, long long j,
              double xi, double eta, int s, int t, double kappa, double weightLimit, bool rowKept, bool columnKept,
              const double (&a)[5][5], NearFaultNode& node) {
    const double P = (xi + eta) * (1.0 + xi + eta);
    double row[5][5];
    for (int u = 0; u < 5; ++u)
        for (int v = 0; v < 5; ++v) row[u][v] = P * a[u][v];
    const auto add = [&](int da, int db, double c) { row[da + 2][db + 2] += kappa * c; };
    if (rowKept) {
        add(0, -1, 4.0 * P);
        add(0, 1, 4.0 * P);
        add(0, 0, -8.0 * P);
    }
    if (columnKept) {
        add(-1, 0, 4.0 * P);
        add(1, 0, 4.0 * P);
        add(0, 0, -8.0 * P);
    }
    add(0, 0, 16.0 * (1.0 + xi) * (1.0 + eta));
    const struct {
        int da, db;
        double c;
    } cells[4] = {{t, -s, -4.0 * ((xi - eta) * (1.0 + xi + eta) + 2.0 * xi * eta)},
                  {0, -s, -8.0 * (xi + eta) * (1.0 + eta - xi)},
                  {-t, 0, -8.0 * (xi + eta) * (1.0 + xi - eta)},
                  {-t, s, -4.0 * ((eta - xi) * (1.0 + xi + eta) + 2.0 * xi * eta)}};
    for (const auto& c : cells) {
        if (c.c == 0.0) continue;
        if (links.connected(i, j, c.da, c.db)) {
            add(c.da, c.db, c.c);
            continue;
        }
        // One row or column beyond the grid: the straight continuation
        // 2 U(in) - U(in2) of the two cells inside, as the inner ring has it,
        // when both keep every term. A node with terms cut beside the border
        // keeps as few as three and follows its neighbours almost one for
        // one; the continuation's pull on it (twice or minus once the
        // cell's) can turn this row's pull on it into a push, and the two
        // then swing apart under the over-relaxation (a fault meeting the
        // border at 30 degrees and a sample at nearly every node: NaN after
        // 1 275 passes; refusing only the nearer cell still diverged).
        const bool rowOff = !links.row_inside(i + c.da);
        const bool columnOff = !links.column_inside(j + c.db);
        if (rowOff == columnOff) return false;
        const int sa = rowOff ? (c.da > 0 ? -1 : 1) : 0;
        const int sb = columnOff ? (c.db > 0 ? -1 : 1) : 0;
        const int a1 = c.da + sa, b1 = c.db + sb, a2 = c.da + 2 * sa, b2 = c.db + 2 * sb;
        if (!links.connected(i, j, a1, b1) || !links.connected(i, j, a2, b2)) return false;
        const auto keepsAll = [&](int da, int db) {
            return cut[static_cast<std::size_t>((i + da) * columns + j + db)] == 0;
        };
        if (!keepsAll(a1, b1) || !keepsAll(a2, b2)) return false;
        add(a1, b1, 2.0 * c.c);
        add(a2, b2, -c.c);
    }
    const double diag = row[2][2];
    if (!(diag > 0.0)) return false;
    double total = 0.0;
    for (std::size_t k = 0; k < stencil_cells.size(); ++k) {
        node.weights[k] = -row[stencil_cells[k][0] + 2][stencil_cells[k][1] + 2] / diag;
        total += std::fabs(node.weights[k]);
    }
    node.zWeight = 16.0 * kappa / diag;
    // With few terms left the correction can outweigh the node's own
    // coefficient; such a row amplifies its neighbours and the sweep
    // diverges. It must weigh them no more than the plain equation does.
    return total <= weightLimit;
}

// The value a data node near a fault is held at when its data row cannot be
// formed: its sample's z carried to the node along the slope of the samples
// of its side neighbours (the nodes of its 3 x 3 window on its side),
//   U = z - gx sx - gy sy,
// with (sx, sy) the sample's offset in cells and (gx, gy) the least-squares
// slope through the node's sample and theirs; along one direction only when
// they lie on a line, and z itself when there is none. Samples less than
// half a cell from the node's own are left out, and the correction is never
// larger than the z differences it comes from. A fixed value keeps the
// system symmetric.
double held_value(const Links& links, const Matrix<Point3D>& constraint, const Matrix<double>& sides,
                  const Matrix<double>& tops, long long i, long long j) {
    const auto offset = [&](long long a, long long b) {
        const Point3D& p = constraint(a, b);
        return std::array<double, 3>{static_cast<double>(b - j) + (sides(a, b) > 0 ? p.x : -p.x),
                                     static_cast<double>(a - i) + (tops(a, b) > 0 ? p.y : -p.y), p.z};
    };
    const auto own = offset(i, j);
    // Normal equations of z - z0 = g . (p - p0) over the other samples.
    double sxx = 0.0, sxy = 0.0, syy = 0.0, sxz = 0.0, syz = 0.0;
    double spread = 0.0;  // the largest z difference to the node's sample
    for (int da = -1; da <= 1; ++da) {
        for (int db = -1; db <= 1; ++db) {
            if ((da == 0 && db == 0) || !links.connected(i, j, da, db)) continue;
            if (constraint(i + da, j + db).isNan()) continue;
            const auto q = offset(i + da, j + db);
            const double x = q[0] - own[0], y = q[1] - own[1], z = q[2] - own[2];
            // The same sample, or one so near that its slope means nothing.
            if (x * x + y * y < 0.25) continue;
            spread = std::max(spread, std::fabs(z));
            sxx += x * x;
            sxy += x * y;
            syy += y * y;
            sxz += x * z;
            syz += y * z;
        }
    }
    double gx = 0.0, gy = 0.0;
    const double det = sxx * syy - sxy * sxy;
    if (det > 1e-6 * (sxx + syy) * (sxx + syy)) {
        gx = (syy * sxz - sxy * syz) / det;
        gy = (sxx * syz - sxy * sxz) / det;
    } else if (sxx + syy > 0.0) {
        // On one line through the node's sample: the slope along that line.
        const double n = std::sqrt(sxx + syy);
        const double dx = std::sqrt(sxx) / n, dy = std::copysign(std::sqrt(syy), sxy) / n;
        const double along = (dx * sxz + dy * syz) / (sxx + syy);
        gx = along * dx;
        gy = along * dy;
    }
    // Never further from z than the samples used are from it.
    return own[2] - std::clamp(gx * own[0] + gy * own[1], -spread, spread);
}

}  // namespace

std::vector<NearFaultNode> near_fault_nodes(const Matrix<double>& pointInFault, const Matrix<double>* faultAffect,
                                            const Matrix<Point3D>& constraint, const Matrix<double>& sides,
                                            const Matrix<double>& tops, double r, double kappa) {
    const std::size_t R = pointInFault.rows();
    const std::size_t C = pointInFault.columns();
    const Links links(pointInFault, faultAffect);
    // The sum of the plain equation's weights, |alpha0| (2 + 2 r^4 + 4 * 2r^2
    // + 2 * 4 (1 + r^2) + 2 * 4 (1 + r^2) r^2).
    const double r2 = r * r;
    const double weightLimit = (10.0 + 24.0 * r2 + 10.0 * r2 * r2) / (6.0 + 8.0 * r2 + 6.0 * r2 * r2);
    const auto Rl = static_cast<long long>(R), Cl = static_cast<long long>(C);

    // Nodes with a term left out, and nodes in a fault.
    std::vector<char> affected(R * C, 0);
    std::vector<char> cut(R * C, 0);
    for (long long i = 0; i < Rl; ++i) {
        for (long long j = 0; j < Cl; ++j) {
            bool any = false;
            links.terms_of(i, j, r, [&](const Term&, bool kept) { any = any || !kept; });
            cut[static_cast<std::size_t>(i * Cl + j)] = any;
            affected[static_cast<std::size_t>(i * Cl + j)] = any || links.in_fault(i, j);
        }
    }

    const auto [label, sizes] = links.compartments();
    // Data nodes that keep their sample (the plain data equation or a data
    // row) per compartment, and the data nodes near a fault whose data row
    // cannot be formed: (index into out, compartment).
    std::vector<std::size_t> anchors(sizes.size(), 0);
    for (long long i = 0; i < Rl; ++i) {
        for (long long j = 0; j < Cl; ++j) {
            if (!constraint(i, j).isNan() && !links.in_fault(i, j)) ++anchors[label[static_cast<std::size_t>(i * Cl + j)]];
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> unformed;
    std::vector<NearFaultNode> out;
    for (long long i = 0; i < Rl; ++i) {
        for (long long j = 0; j < Cl; ++j) {
            if (links.in_fault(i, j)) {
                // A node in a fault weighs in no other node's equation; it
                // takes the mean of its side neighbours (x and y weighted
                // for the cells, 1 and r^2), which fills a closed fault's
                // inside within its rim's values and settles in far fewer
                // passes than the curvature equation would.
                // Neighbours beyond the border do not count: the rings
                // would hand the node its own value back.
                if (!constraint(i, j).isNan()) continue;
                NearFaultNode node{static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                                   NearFaultNode::Kind::Energy, {}, 0.0};
                double total = 0.0;
                for (std::size_t k = 0; k < stencil_cells.size(); ++k) {
                    const int da = stencil_cells[k][0], db = stencil_cells[k][1];
                    if (std::abs(da) + std::abs(db) != 1 || !links.row_inside(i + da) || !links.column_inside(j + db)) {
                        continue;
                    }
                    node.weights[k] = da == 0 ? 1.0 : r2;
                    total += node.weights[k];
                }
                for (double& w : node.weights) w /= total;
                out.push_back(node);
                continue;
            }
            bool near = cut[static_cast<std::size_t>(i * Cl + j)] != 0;
            if (!near && (i < 2 || j < 2 || i + 2 >= Rl || j + 2 >= Cl)) {
                for (long long a = std::max(0LL, i - 2); a <= std::min(Rl - 1, i + 2) && !near; ++a) {
                    for (long long b = std::max(0LL, j - 2); b <= std::min(Cl - 1, j + 2); ++b) {
                        if (affected[static_cast<std::size_t>(a * Cl + b)]) near = true;
                    }
                }
            }
            if (!near) continue;
            NearFaultNode node{static_cast<std::size_t>(i), static_cast<std::size_t>(j), NearFaultNode::Kind::Pinned,
                               {}, 0.0};
            // a[da + 2][db + 2]: the coefficient of U(da, db) in dE/dU(0, 0) / 2.
            double a[5][5] = {};
            bool rowKept = false, columnKept = false;  // the row and column terms centred on the node
            links.terms_of(i, j, r, [&](const Term& t, bool kept) {
                if (!kept) return;
                double own = 0.0;
                for (int n = 0; n < t.count; ++n) {
                    if (t.nodes[n][0] == i && t.nodes[n][1] == j) own = t.c[n];
                }
                if (own == -2.0) (t.nodes[0][0] == i ? rowKept : columnKept) = true;
                for (int n = 0; n < t.count; ++n) {
                    a[t.nodes[n][0] - i + 2][t.nodes[n][1] - j + 2] += t.weight * own * t.c[n];
                }
            });
            const Point3D& cp = constraint(i, j);
            const double diag = a[2][2];
            if (!cp.isNan()) {
                // In a compartment of a few nodes the few data barely pin
                // its tilts, and a data row's one-sided pull then makes
                // them grow: there data nodes are held.
                const std::size_t c = label[static_cast<std::size_t>(i * Cl + j)];
                if (sizes[c] >= min_data_compartment &&
                    data_row(links, cut, Cl, i, j, cp.x, cp.y, sides(i, j) > 0 ? 1 : -1, tops(i, j) > 0 ? 1 : -1,
                             kappa, weightLimit, rowKept, columnKept, a, node)) {
                    node.kind = NearFaultNode::Kind::Data;
                    out.push_back(node);
                    continue;
                }
                --anchors[c];
                node.zWeight = held_value(links, constraint, sides, tops, i, j);
                if (sizes[c] >= min_data_compartment && diag > 0.0) {
                    // Held or energy row: decided below, when the data
                    // nodes that keep their samples are counted.
                    for (std::size_t k = 0; k < stencil_cells.size(); ++k) {
                        node.weights[k] = -a[stencil_cells[k][0] + 2][stencil_cells[k][1] + 2] / diag;
                    }
                    unformed.emplace_back(out.size(), c);
                }
                out.push_back(node);
                continue;
            }
            if (!(diag > 0.0)) continue;  // isolated by faults: no other node reads it
            node.kind = NearFaultNode::Kind::Energy;
            for (std::size_t k = 0; k < stencil_cells.size(); ++k) {
                node.weights[k] = -a[stencil_cells[k][0] + 2][stencil_cells[k][1] + 2] / diag;
            }
            out.push_back(node);
        }
    }
    // A held value carries the sample to the node along the slope of its
    // neighbours' samples only, which with sparse data is often no slope at
    // all: it pins the surface up to a cell's slope off, and is not exact on
    // planes. Where enough other data nodes keep the compartment's surface,
    // such a node takes the energy row and leaves its sample to them.
    for (const auto& [n, c] : unformed) {
        if (anchors[c] >= min_anchor_nodes) {
            out[n].kind = NearFaultNode::Kind::Energy;
            out[n].zWeight = 0.0;
        }
    }
    return out;
}

}  // namespace qel
