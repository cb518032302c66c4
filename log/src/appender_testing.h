#pragma once

// Seams for the appender's own tests.

// While held, the worker does not start its next pass, so lines pile up in
// the buffer; releasing it lets the worker go on. Once the hold is set no
// block is being written.
void appender_testing_hold_worker(bool hold);

// Runs `fn` holding the buffer lock.
void appender_testing_with_buffer_lock(void (*fn)());

// Forgets the last file opened by name, so that a test's clock starts afresh.
void appender_testing_reset_file_state();

// Runs `fn` on this thread one nesting level inside the sink, as a function
// that the sink calls would run: what `fn` logs meets the nesting rule.
void appender_testing_inside_sink(void (*fn)());
