// The pass scheduler of the minimum-curvature iteration.

#include "qebandsweeper_priv.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

namespace qel {

namespace {

// The pools of ended sweepers, each for the next sweeper of as many
// threads: a run sweeps some ten grids, the coarse correction's of the
// cascade's sizes, and a thread took about 0.4 ms to start and join.
class IdlePools {
public:
    // The pool of `threads` threads kept last, if any.
    std::unique_ptr<TaskPool> take(std::size_t threads) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find_if(pools.rbegin(), pools.rend(),
                                     [threads](const std::unique_ptr<TaskPool>& p) { return p->threads() == threads; });
        if (it == pools.rend()) return nullptr;
        std::unique_ptr<TaskPool> pool = std::move(*it);
        pools.erase(std::next(it).base());
        return pool;
    }
    // Keeps `pool` unless as many are kept already; a pool not kept ends
    // (and joins its threads) outside the lock.
    void keep(std::unique_ptr<TaskPool>& pool) {
        std::lock_guard<std::mutex> lock(mutex);
        if (pools.size() < most) pools.push_back(std::move(pool));
    }

private:
    static constexpr std::size_t most = 8;
    std::mutex mutex;
    std::vector<std::unique_ptr<TaskPool>> pools;
};

// Never destroyed: a sweeper of another thread may end while the process
// exits, and the kept threads wait until it has.
IdlePools& idle_pools() {
    static IdlePools* const pools = new IdlePools;
    return *pools;
}

}  // namespace

BandSweeper::BandSweeper(std::size_t rows_, std::size_t threads) : rows(rows_) {
    if (threads == 0) return;
    for (std::size_t row = 0; row < rows; row += band_height) starts.push_back(row);
    pool = idle_pools().take(threads);
    if (!pool) pool = std::make_unique<TaskPool>(threads);
}

BandSweeper::~BandSweeper() {
    if (pool) idle_pools().keep(pool);
}

// Band k holds rows [starts[k], starts[k] + height). A node reads two rows up
// and down, so band k reads the last two rows of band k - 1 and the first two
// of band k + 1. Running every even band at once and then every odd band
// means that while a band is written its neighbours are idle: no cell is
// read by one task while another writes it. Even bands see the odd bands'
// values of the previous pass, odd bands the even bands' new values, on any
// number of threads, so the result does not depend on the thread count.
double BandSweeper::pass(MinCurvSweep& sweep) {
    if (!pool) return sweep.sweep(0, rows);
    const std::size_t bands = starts.size();
    changes.assign(bands, 0.0);
    // Thread t always takes the t-th contiguous share of the bands, in both
    // halves, so the rows it writes stay in its own caches from pass to pass.
    const std::size_t threads = pool->threads();
    for (std::size_t parity = 0; parity < 2; ++parity) {
        const auto share = [&](std::size_t t) {
            for (std::size_t band = t * bands / threads; band < (t + 1) * bands / threads; ++band) {
                if (band % 2 == parity) changes[band] = sweep.sweep(starts[band], band_height);
            }
        };
        pool->run_on_each(share);
    }
    double e = 0.0;
    for (const double c : changes) e = combine_change(e, c);
    return e;
}

void BandSweeper::each_share(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body) {
    if (!pool) {
        body(0, count);
        return;
    }
    const std::size_t threads = pool->threads();
    pool->run_on_each([&](std::size_t t) { body(t * count / threads, (t + 1) * count / threads); });
}

}  // namespace qel
