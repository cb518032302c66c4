// Opens the log in a folder, logs numbered lines, says "ready" on its
// standard output and waits to be killed. The worker is held for the last
// lines, so that some are certainly left in the buffer file.
//
//   log_crash_child DIR PREFIX COUNT

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "log/src/appender.h"
#include "log/src/appender_testing.h"
#include "xlogger/xlogger.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    xlogger_SetLevel(LevelInfo);
    appender_set_console_log(false);
    appender_open(AppenderAsync, argv[1], argv[2], "", false);
    int count = atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        // Keeps the buffer below four fifths however slowly the worker runs.
        if (i % 500 == 499) appender_flush_sync();
        if (i == count - 200) appender_testing_hold_worker(true);
        xinfo2("Crash", "crash line %0 padding padding padding padding padding", i);
    }
    printf("ready\n");
    fflush(stdout);
    while (true) pause();
}
