// What every command of calfilter shares on its command line: the short forms of the common
// options and the suggestion made for a mistyped command or option.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace si::cli {

struct ShortOption {
  std::string_view shortName;  // "-t"
  std::string_view longName;   // "--tasks"
};

// The short forms, each standing for its long option wherever a command takes that.
inline constexpr ShortOption kShortOptions[] = {
    {"-h", "--help"},     {"-t", "--tasks"}, {"-e", "--events"},   {"-d", "--db"},        {"-f", "--format"},
    {"-z", "--zone"},     {"-v", "--warnings"}, {"-q", "--quiet"}, {"-n", "--no-clobber"},
};

// The long option a short one stands for; `arg` itself when it is no short option.
[[nodiscard]] std::string_view longOption(std::string_view arg);

// The one name of `known` that `given` most likely meant: within two edits (a letter added,
// dropped, changed or two swapped), or the only one it begins; nothing when none or several
// are as close.
[[nodiscard]] std::optional<std::string> closestName(std::string_view given, const std::vector<std::string>& known);

// " (did you mean --dry-run?)" for closestName, else "".
[[nodiscard]] std::string didYouMean(std::string_view given, const std::vector<std::string>& known);

}  // namespace si::cli
