/*
 * Gives comm_export_symbols_3 an empty body, so calling it does nothing.
 */
#include "objc/scope_autoreleasepool.h"

extern "C" void comm_export_symbols_3(void) {}
