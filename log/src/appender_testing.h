#pragma once

// Seams for the appender's own tests.

// While held, the worker does not start its next pass, so lines pile up in
// the buffer; releasing it lets the worker go on.
void appender_testing_hold_worker(bool hold);
