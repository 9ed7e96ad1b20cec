/*
 * Defines the JSON form of the kept readings for the shared reading writer. Each reading becomes
 * an object with the members serial, id, time, radiation and period, in that order; the integer
 * members are quoted so that every value is a string. kHistoryJson joins the objects with commas
 * inside {"Readings":[ and ]}.
 */
#include "keeper/formats/history_json.h"

#include "keeper/formats/text_pieces.h"

namespace keeper {
namespace {

void AppendMember(std::string* out, const char* name, const std::string& value) {
  *out += '"';
  *out += name;
  *out += "\":";
  // The text is escaped as a JSON string by the shared text helpers.
  AppendJsonString(out, value);
}

// The history writes its numbers as strings, as the service does.
void AppendMember(std::string* out, const char* name, std::int64_t value) {
  *out += '"';
  *out += name;
  *out += "\":\"";
  AppendInteger(out, value);
  *out += '"';
}

void AppendReading(std::string* out, const Reading& reading) {
  *out += '{';
  AppendMember(out, "serial", reading.serial);
  *out += ',';
  AppendMember(out, "id", reading.id);
  *out += ',';
  AppendMember(out, "time", reading.time);
  *out += ',';
  AppendMember(out, "radiation", reading.radiation);
  *out += ',';
  AppendMember(out, "period", reading.period);
  *out += '}';
}

}  // namespace

const ReadingsFormat kHistoryJson{"{\"Readings\":[", ",", "]}", AppendReading};

}  // namespace keeper
