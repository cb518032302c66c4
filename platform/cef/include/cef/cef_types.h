#pragma once

#include <cstdint>

typedef int64_t int64;

enum CefProcessId {
    PID_BROWSER,
    PID_RENDERER,
};
typedef CefProcessId cef_process_id_t;

// The threads a task may be posted to. The engine's browser process runs
// everything of its own on TID_UI, the process's main run loop.
enum CefThreadId {
    TID_UI,
    TID_IO,
    TID_FILE,
    TID_RENDERER,
};

enum cef_navigation_type_t {
    NAVIGATION_LINK_CLICKED,
    NAVIGATION_FORM_SUBMITTED,
    NAVIGATION_BACK_FORWARD,
    NAVIGATION_RELOAD,
    NAVIGATION_FORM_RESUBMITTED,
    NAVIGATION_OTHER,
};
typedef cef_navigation_type_t NavigationType;

enum cef_value_type_t {
    VTYPE_INVALID,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
};
typedef cef_value_type_t CefValueType;

enum cef_errorcode_t {
    ERR_NONE = 0,
    ERR_FAILED = -2,
    ERR_ABORTED = -3,
    ERR_FILE_NOT_FOUND = -6,
};
