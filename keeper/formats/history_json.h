// The kept readings as compact JSON, {"Readings":[...]}, with every value a
// string as the service writes them.
#pragma once

#include "keeper/formats/reading_pieces.h"

namespace keeper {

extern const ReadingsFormat kHistoryJson;

}  // namespace keeper
