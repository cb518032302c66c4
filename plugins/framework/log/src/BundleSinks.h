#pragma once

// The sinks of this bundle on the process-wide Boost.Log core.
//
// Every bundle in a host process links the same shared Boost.Log and so
// writes to one core. A bundle's records carry its own channel (tag()), its
// sinks pass only records of that channel, and it detaches only the sinks it
// attached: records of one bundle never reach another's files, and one
// bundle's UninitLog leaves the others logging. The sinks run code of the
// bundle that made them, so they are also detached when the bundle unloads.

#include <stdint.h>

#include <boost/log/expressions/filter.hpp>
#include <boost/log/sinks/sink.hpp>
#include <boost/shared_ptr.hpp>

#include "plugins/framework/log/LogDefine.h"

namespace bundle_sinks {

// This bundle's channel, the value of the records' "Channel" attribute.
uintptr_t tag();

// Records of this bundle at level and above.
boost::log::filter levelFilter(LOG_LEVEL level);
// Every record of this bundle.
boost::log::filter bundleFilter();

void attach(const boost::shared_ptr<boost::log::sinks::sink>& sink);
void detach(const boost::shared_ptr<boost::log::sinks::sink>& sink);
// Detaches every sink this bundle attached.
void detachAll();

}  // namespace bundle_sinks
