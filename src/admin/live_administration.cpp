/*
 * Keeps one pointer per thread to the live administration in effect; each scope puts back the
 * pointer it replaced, so scopes can nest.
 */
#include "admin/live_administration.h"

namespace qavo {

namespace {

thread_local const LiveAdministration* current = nullptr;

}  // namespace

const LiveAdministration* live_administration() { return current; }

ScopedLiveAdministration::ScopedLiveAdministration(const LiveAdministration& live) : saved_(current) {
    current = &live;
}

ScopedLiveAdministration::~ScopedLiveAdministration() { current = saved_; }

}  // namespace qavo
