#include "keeper/formats/csv_export.h"

#include <charconv>
#include <ctime>
#include <string>

#include "keeper/formats/utc_calendar.h"

namespace keeper {
namespace {

constexpr char kCsvHeader[] = "serial,id,time,time_utc,radiation,period\n";

// RFC 4180: quote a field that holds a comma, a quote or a line break.
void AppendField(std::string* out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    *out += text;
    return;
  }
  *out += '"';
  for (char c : text) {
    if (c == '"') *out += '"';
    *out += c;
  }
  *out += '"';
}

void AppendInteger(std::string* out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

void AppendIsoUtc(std::string* out, std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[32] = "";
  if (ToUtcCalendar(time, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  *out += text;
}

void AppendLine(std::string* out, const Reading& reading) {
  AppendField(out, reading.serial);
  *out += ',';
  AppendInteger(out, reading.id);
  *out += ',';
  AppendInteger(out, reading.time);
  *out += ',';
  AppendIsoUtc(out, reading.time);
  *out += ',';
  AppendField(out, reading.radiation);
  *out += ',';
  AppendInteger(out, reading.period);
  *out += '\n';
}

}  // namespace

void WriteCsvHeader(std::ostream& out) {
  out << kCsvHeader;
}

void WriteCsv(HistoryCursor& cursor, std::ostream& out) {
  WriteCsvHeader(out);
  Reading reading;
  std::string line;
  while (cursor.Next(&reading)) {
    line.clear();
    AppendLine(&line, reading);
    out << line;
  }
}

bool CsvPieceWriter::NextPiece(std::string* piece) {
  piece->clear();
  if (finished_) return false;
  if (!started_) *piece += kCsvHeader;
  started_ = true;
  Reading reading;
  while (piece->size() < kCsvPieceBytes) {
    if (!cursor_.Next(&reading)) {
      finished_ = true;
      return !piece->empty();
    }
    AppendLine(piece, reading);
  }
  return true;
}

}  // namespace keeper
