// `calfilter show FILE`: the property tree that the component's reader makes of an iCalendar
// file, read through the loaded component's calendar tree reader.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/ComponentHost.h"
#include "platform/Sequence.h"
#include "platform/schedule/XCalendarTreeReader.h"

namespace si::cli {

// The tree as indented text, two spaces per level: a component as its name and the number
// of its children; a property as its name, its parameters, its value text and its typed value
// with the value type the grammar gave it (for example "= DURATION -900 s"). Quotes,
// backslashes, control and invisible characters are escaped as in the line listing.
std::string describeTree(const Sequence<CalendarTreeNode>& tree);

// Loads the component into `host` and makes its calendar tree reader. On failure says why on
// `err` and answers null.
Reference<XCalendarTreeReader> openTreeReader(std::unique_ptr<ComponentHost>& host, std::FILE* err);

// Reads `path` ("-" for standard input) with the component's reader and prints describeTree
// of the result to `out` in blocks as it walks the tree, then a summary of what was kept.
// What the reader dropped goes to `err`: a summary, or with `warnings` every report. Returns
// the exit status: 0, or 1 with a message on `err` when the component cannot be loaded, the
// file cannot be opened or read, the memory runs out or the output cannot be written.
int runShowTree(const std::string& path, bool warnings, std::FILE* out, std::FILE* err);

}  // namespace si::cli
