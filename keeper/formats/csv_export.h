// The kept readings as CSV: serial,id,time,time_utc,radiation,period.
#pragma once

#include <ostream>
#include <string>

#include "keeper/formats/reading_pieces.h"

namespace keeper {

extern const ReadingsFormat kCsvReadings;

void WriteCsvHeader(std::ostream& out);
// The header, then a line for each reading the cursor walks.
void WriteCsv(HistoryCursor cursor, std::ostream& out);

}  // namespace keeper
