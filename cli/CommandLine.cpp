/*
 * Translates short options to their long forms and finds the known name nearest to a mistyped one.
 * didYouMean wraps the answer of closestName in a hint; closestName ranks the candidates by the
 * edit distance computed here and falls back to a prefix match. No state is kept between calls.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <iterator>

namespace si::cli {
namespace {

// The edits between `a` and `b`, swaps of neighbours counting one (optimal string alignment).
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs one edit: for "ab" and "ba" the three steps above give 2, this one d[0][0] +
      // 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Edits allowed: two, one for a name of three letters or fewer.
constexpr std::size_t kMaxEdits = 2;

}  // namespace

std::string_view longOption(std::string_view arg) {
  for (const ShortOption& o : kShortOptions) {
    if (arg == o.shortName) return o.longName;
  }
  return arg;
}

std::optional<std::string> closestName(std::string_view given, const std::vector<std::string>& known) {
  std::optional<std::string> best;
  // Starts one above the limit because the comparison below is strict. Dashes count as characters,
  // so "--db" already gets two edits.
  std::size_t bestDistance = given.size() <= 3 ? 2 : kMaxEdits + 1;
  bool tie = false;
  for (const std::string& name : known) {
    const std::size_t d = distance(given, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance && best) {
      // Two names equally near make the guess ambiguous; a nearer one found later clears the mark.
      tie = true;
    }
  }
  if (best && !tie) return best;
  // A beginning of exactly one name ("--no" of "--no-clobber").
  std::optional<std::string> begun;
  for (const std::string& name : known) {
    // Three characters at least, or a bare "--" would begin every long option.
    if (given.size() >= 3 && name.starts_with(given)) {
      if (begun) return std::nullopt;
      begun = name;
    }
  }
  return begun;
}

std::string didYouMean(std::string_view given, const std::vector<std::string>& known) {
  const std::optional<std::string> name = closestName(given, known);
  return name ? " (did you mean " + *name + "?)" : "";
}

}  // namespace si::cli
