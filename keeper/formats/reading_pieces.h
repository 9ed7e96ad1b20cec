// A list of kept readings written in pieces, so that a long history never
// sits in memory whole: the JSON history and the CSV alike.
#pragma once

#include <cstddef>
#include <string>

#include "keeper/store/reading_store.h"

namespace keeper {

// About this many bytes per piece: about a page of the store, and small
// enough that many answers beginning at once leave the server's thread free
// for others between their pieces.
inline constexpr std::size_t kReadingPieceBytes = 64 << 10;

// What comes before, between and after the readings, and how one is written.
struct ReadingsFormat {
  const char* head;
  const char* separator;
  const char* tail;
  void (*append)(std::string* out, const Reading& reading);
};

class ReadingPieceWriter {
 public:
  ReadingPieceWriter(HistoryCursor cursor, const ReadingsFormat& format)
      : cursor_(std::move(cursor)), format_(format) {}
  // Replaces `piece` with the next part of the document; false once it is all written.
  bool NextPiece(std::string* piece);

 private:
  HistoryCursor cursor_;
  const ReadingsFormat& format_;
  bool started_ = false;
  bool any_ = false;
  bool finished_ = false;
};

// The whole document for no readings at all.
std::string EmptyReadings(const ReadingsFormat& format);

}  // namespace keeper
