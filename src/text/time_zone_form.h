// time_zone_form.h - whether a TZ value has the one form that the Windows C runtime reads.
#pragma once

#include <string_view>

// Returns whether `zone` has the form of TZ that the Windows C runtime reads (MSDN _tzset:
// "tzn[+|-]hh[:mm[:ss]][dzn]", each name three letters): "IST-5:30", "EST5EDT", "UTC0", and
// "UTC" and "GMT" alone. False for every other form, which that runtime misreads as a zone at
// UTC: an Olson name ("Europe/Berlin", "CET"), a POSIX rule after a ",", a name in "<...>".
bool isRuntimeTimeZone(std::string_view zone);
