// A series answer as compact JSON:
// {"From":…,"To":…,"Step":S,"Series":[{"serial":"…","Buckets":[[start,count,min,mean,max],…]},…]}
#pragma once

#include <string>

#include "keeper/store/series_query.h"

namespace keeper {

std::string SeriesJson(const SeriesAnswer& answer);

}  // namespace keeper
