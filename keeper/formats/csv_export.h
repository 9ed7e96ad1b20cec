// The kept readings as CSV: serial,id,time,time_utc,radiation,period.
#pragma once

#include <ostream>
#include <string>

#include "keeper/store/reading_store.h"

namespace keeper {

// About this many bytes per piece of a CSV sent over HTTP.
inline constexpr std::size_t kCsvPieceBytes = 256 << 10;

void WriteCsvHeader(std::ostream& out);
// The header, then a line for each reading.
void WriteCsv(HistoryCursor& cursor, std::ostream& out);

// The same CSV in pieces, so that a long history never sits in memory whole.
class CsvPieceWriter {
 public:
  explicit CsvPieceWriter(HistoryCursor cursor) : cursor_(std::move(cursor)) {}
  // Replaces `piece` with the next part of the document; false once it is all written.
  bool NextPiece(std::string* piece);

 private:
  HistoryCursor cursor_;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace keeper
