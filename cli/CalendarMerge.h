// One calendar of events and tasks from two documents the component's export wrote for the
// same format, one of the events and one of the tasks: the component writes one kind per
// export, and convert carries both kinds in one file.
//
// The second document's components (its VTODOs and their VTIMEZONEs) go into the first one,
// before the end of its calendar; a time zone block that the first document holds already,
// byte for byte, is not repeated. The calendar properties are the first document's. A CDE
// file is a run of appointment blocks, so the two are joined. Nothing comes back when a
// document does not have the shape the component's writer gives it: the caller then writes
// nothing rather than a damaged calendar.
#pragma once

#include <optional>
#include <string>

#include "cli/Formats.h"

namespace si::cli {

[[nodiscard]] std::optional<std::string> mergeCalendars(Format format, const std::string& first, const std::string& second);

}  // namespace si::cli
