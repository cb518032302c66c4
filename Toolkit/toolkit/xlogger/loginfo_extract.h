#pragma once

// Shortening of source paths and function signatures for log lines.

#ifdef __cplusplus
extern "C" {
#endif

// The last component of a source path: the text after the last backslash or,
// when there is none, after the last slash. The whole path when there is no
// separator or it ends the path; "" for null. Points into `path`.
const char* ExtractFileName(const char* path);

// The bare function name of a signature into `func_ret` (always terminated,
// cut to `len` - 1 characters): "void Class::Method(int)" gives "Method",
// "-[Foo bar:baz:]" gives "bar". When no name of two or more characters is
// found, the whole signature. A null signature leaves `func_ret` untouched.
void ExtractFunctionName(const char* func, char* func_ret, int len);

#ifdef __cplusplus
}
#endif
