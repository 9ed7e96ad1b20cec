/*
 * Fills each piece from the cursor until it reaches about kReadingPieceBytes: the head first, a
 * separator before every reading but the first, and the tail once the cursor runs dry.
 */
#include "keeper/formats/reading_pieces.h"

namespace keeper {

bool ReadingPieceWriter::NextPiece(std::string* piece) {
  piece->clear();
  if (finished_) return false;
  if (!started_) *piece += format_.head;
  started_ = true;
  Reading reading;
  while (piece->size() < kReadingPieceBytes) {
    if (!cursor_.Next(&reading)) {
      *piece += format_.tail;
      finished_ = true;
      // This is false only when the tail is empty and nothing else landed in this piece.
      return !piece->empty();
    }
    if (any_) *piece += format_.separator;
    any_ = true;
    format_.append(piece, reading);
  }
  return true;
}

std::string EmptyReadings(const ReadingsFormat& format) {
  return std::string(format.head) + format.tail;
}

}  // namespace keeper
