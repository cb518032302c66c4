#pragma once

// The download answer: the reply headers and body of the download request,
// whose "X-Vorn-File-Path:" header names the archive of the changed files as
// a path on the download hosts.

#include <string>

// True when the answer has the header at all.
bool NamesArchive(const std::string& response);

// The archive path: from the first "X-Vorn-File-Path:" up to and including
// the first ".zip" after it, everything after the first ":", with leading
// blanks and trailing line ends removed; empty when there is no ".zip".
std::string ArchivePathOf(const std::string& response);

// Whether the engine may fetch and unpack the archive. An empty path passes
// here (both downloads then fail); otherwise it must be a server path ("/"
// first: anything else could move the download to another host) whose file
// name without ".zip" is neither empty, "." nor ".." (it would unpack into
// the temporary folder itself or its parent) and holds no backslash (the file
// utilities read one as "/").
bool IsSafeArchivePath(const std::string& archivePath);

// The archive's file name: the path after its last "/".
std::string ArchiveFileName(const std::string& archivePath);
