// A single function with C linkage that just returns 0.
extern "C" int vorn_no_entry_points() { return 0; }
