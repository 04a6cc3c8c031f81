// `calfilter show --lines FILE`: what the content-line parser sees in an iCalendar file, read
// through the loaded component's calendar tree reader.
#pragma once

#include <cstdio>
#include <string>

namespace si::cli {

// Prints every content line of `path` ("-" for standard input) to `out`, one per line: the
// number of the line where it starts, name, parameters and value, with quotes, backslashes,
// control and invisible characters escaped; a damaged line says why the reader drops it.
// Returns the exit status: 0, or 1 with a message on `err` when the component cannot be
// loaded, the file cannot be opened or read, or the output cannot be written.
int runShow(const std::string& path, std::FILE* out, std::FILE* err);

}  // namespace si::cli
