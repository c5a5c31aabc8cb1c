/*
 * Holds the lent maker in an atomic pointer, so threads can set and read it without a lock;
 * without a maker, callers get null.
 */
#include "admin/poppassd_runner.h"

#include <atomic>

namespace qavo {

namespace {
std::atomic<PoppassdRunnerMaker> lent_maker{nullptr};
}  // namespace

void lend_poppassd_runner_maker(PoppassdRunnerMaker maker) { lent_maker.store(maker); }

std::unique_ptr<PoppassdRunner> make_poppassd_runner(const Configuration& config) {
    PoppassdRunnerMaker maker = lent_maker.load();
    return maker != nullptr ? maker(config) : nullptr;
}

}  // namespace qavo
