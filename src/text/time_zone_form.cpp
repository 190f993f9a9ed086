// time_zone_form.cpp - reads a TZ value as the Windows C runtime's _tzset does, to tell whether
// it can.
#include "text/time_zone_form.h"

#include <cstddef>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool isRuntimeTimeZone(std::string_view zone) {
  // The runtime takes a missing offset for 0: of the names alone, only these two mean that to
  // Linux too ("CET" is a zone of its own there).
  if (zone == "UTC" || zone == "GMT") return true;
  size_t at = 0;
  auto name = [&] {
    for (size_t i = 0; i < 3; ++i) {
      if (at >= zone.size() || !isLetter(zone[at])) return false;
      ++at;
    }
    return true;
  };
  // `least` to `most` digits.
  auto digits = [&](size_t least, size_t most) {
    size_t count = 0;
    while (at < zone.size() && count < most && isDigit(zone[at])) {
      ++at;
      ++count;
    }
    return count >= least;
  };
  if (!name()) return false;
  if (at < zone.size() && (zone[at] == '+' || zone[at] == '-')) ++at;
  if (!digits(1, 2)) return false;
  for (int part = 0; part < 2 && at < zone.size() && zone[at] == ':'; ++part) {
    ++at;
    if (!digits(2, 2)) return false;
  }
  if (at == zone.size()) return true;
  return name() && at == zone.size();
}
