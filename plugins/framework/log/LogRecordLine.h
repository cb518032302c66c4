#pragma once

// The line the log's file sink writes for a record: time stamp
// ("%Y%m%d %H:%M:%S.%f"), level name, process id, thread id, message. A
// program that writes through Boost.Log itself formats with it to write the
// same line (the benchmark's peer does).

#include <boost/log/core/record_view.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

void formatFileRecord(const boost::log::record_view& record, boost::log::formatting_ostream& stream);
