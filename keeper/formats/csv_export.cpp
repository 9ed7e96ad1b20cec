#include "keeper/formats/csv_export.h"

#include <ctime>
#include <string>

#include "keeper/base/utc_calendar.h"
#include "keeper/base/utf8_text.h"
#include "keeper/formats/text_pieces.h"

namespace keeper {
namespace {

constexpr char kCsvHeader[] = "serial,id,time,time_utc,radiation,period\n";

// RFC 4180: quote a field that holds a comma, a quote or a line break. The
// file says it is UTF-8: bytes that are not (a row another program wrote) are replaced.
void AppendField(std::string* out, const std::string& raw) {
  const std::string text = ValidUtf8(raw);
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

const ReadingsFormat kCsvReadings{kCsvHeader, "", "", AppendLine};

void WriteCsvHeader(std::ostream& out) {
  out << kCsvHeader;
}

void WriteCsv(HistoryCursor cursor, std::ostream& out) {
  ReadingPieceWriter writer(std::move(cursor), kCsvReadings);
  for (std::string piece; writer.NextPiece(&piece);) out << piece;
}

}  // namespace keeper
