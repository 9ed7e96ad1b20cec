/*
 * Holds the state machine in consume_char, plus the table and helpers that let parse() take a
 * whole run of field bytes at once. byte_classes is built from the same predicates that
 * consume_char tests. A run therefore stops exactly at the byte that consume_char handles some
 * other way: a space after the method or URI, a colon after a name, or a CR after a value.
 * run_class and run_field tell parse() which flag to test and which string to extend.
 */
#include "http/request_parser.h"

namespace http::server {
namespace {

constexpr unsigned char CR = 13, LF = 10, SP = 32, HT = 9;

bool is_char(unsigned char c) {
  // Bytes 128 to 255 are never tokens, but the URI and value checks exclude only controls, so
  // those bytes pass there.
  return c <= 127;
}
bool is_ctl(unsigned char c) {
  return c <= 31 || c == 127;
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

bool is_tspecial(unsigned char c) {
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
    case SP:
    case HT:
      return true;
    default:
      return false;
  }
}

bool is_token(unsigned char c) {
  return is_char(c) && !is_ctl(c) && !is_tspecial(c);
}

// The version numbers are never read; wrapping keeps an absurd digit run defined.
int add_digit(int number, unsigned char c) {
  // For example, a number of 1 and the digit '2' give 1 * 10 + 2 = 12.
  return static_cast<int>(static_cast<unsigned>(number) * 10u + static_cast<unsigned>(c - '0'));
}

// The runs of bytes that a state collects, as consume_char's steps decide them.
constexpr std::uint8_t token_run = 1;  // the method and header names
constexpr std::uint8_t uri_run = 2;    // anything but a control or a space
constexpr std::uint8_t value_run = 4;  // anything but a control

}  // namespace

const std::array<std::uint8_t, 256> request_parser::byte_classes = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned c = 0; c < classes.size(); ++c) {
    const auto byte = static_cast<unsigned char>(c);
    // For example, 'a' gets all three flags (7), '/' is a tspecial and gets only the URI and value
    // flags (6), a space gets only the value flag (4), and CR gets none (0).
    classes[c] = static_cast<std::uint8_t>((is_token(byte) ? token_run : 0) |
                                           (!is_ctl(byte) && byte != SP ? uri_run : 0) |
                                           (!is_ctl(byte) ? value_run : 0));
  }
  return classes;
}();

std::uint8_t request_parser::run_class() const {
  switch (state_) {
    case method_rest:
    case name_chars:
      return token_run;
    case uri_chars:
      return uri_run;
    case value_chars:
      return value_run;
    default:
      return 0;
  }
}

std::string& request_parser::run_field(request& req) const {
  switch (state_) {
    case method_rest:
      return req.method;
    case uri_chars:
      return req.uri;
    case name_chars:
      return req.headers.back().name;
    // The default case is reached only from value_chars, the one other state with a nonzero run
    // flag. Both header cases rely on line_start having pushed a header.
    default:  // value_chars
      return req.headers.back().value;
  }
}

boost::tribool request_parser::consume_char(request& req, unsigned char c) {
  const boost::tribool more = boost::indeterminate;
  switch (state_) {
    case method_first:
      if (!is_token(c)) return false;
      req.method.push_back(static_cast<char>(c));
      state_ = method_rest;
      return more;
    case method_rest:
      if (c == SP) {
        state_ = uri_chars;
        return more;
      }
      if (!is_token(c)) return false;
      req.method.push_back(static_cast<char>(c));
      return more;
    case uri_chars:
      if (c == SP) {
        state_ = version_h;
        return more;
      }
      if (is_ctl(c)) return false;
      req.uri.push_back(static_cast<char>(c));
      return more;
    case version_h:
      // The comma expression sets the next state and yields more. On a mismatch the result is
      // false and the state is left unchanged.
      return c == 'H' ? (state_ = version_t1, more) : false;
    case version_t1:
      return c == 'T' ? (state_ = version_t2, more) : false;
    case version_t2:
      return c == 'T' ? (state_ = version_p, more) : false;
    case version_p:
      return c == 'P' ? (state_ = version_slash, more) : false;
    case version_slash:
      if (c != '/') return false;
      // The numbers start again from zero here, whatever the request held before, so they hold
      // only the digits parsed after the slash.
      req.version_major = 0;
      req.version_minor = 0;
      state_ = major_first;
      return more;
    case major_first:
      if (!is_digit(c)) return false;
      req.version_major = add_digit(req.version_major, c);
      state_ = major_rest;
      return more;
    case major_rest:
      if (c == '.') {
        state_ = minor_first;
        return more;
      }
      if (!is_digit(c)) return false;
      req.version_major = add_digit(req.version_major, c);
      return more;
    case minor_first:
      if (!is_digit(c)) return false;
      req.version_minor = add_digit(req.version_minor, c);
      state_ = minor_rest;
      return more;
    case minor_rest:
      if (c == CR) {
        state_ = request_line_lf;
        return more;
      }
      if (!is_digit(c)) return false;
      req.version_minor = add_digit(req.version_minor, c);
      return more;
    case request_line_lf:
      return c == LF ? (state_ = line_start, more) : false;
    case line_start:
      if (c == CR) {
        state_ = final_lf;
        return more;
      }
      // A leading space or tab continues the previous value, but only once a header exists; on the
      // first header line such a byte fails the token test.
      if (!req.headers.empty() && (c == SP || c == HT)) {
        state_ = continuation_blank;
        return more;
      }
      if (!is_token(c)) return false;
      req.headers.push_back(header{});
      req.headers.back().name.push_back(static_cast<char>(c));
      state_ = name_chars;
      return more;
    case continuation_blank:
      if (c == CR) {
        state_ = header_line_lf;
        return more;
      }
      // Further blanks are dropped, and the first other byte joins the previous value with no
      // separator, e.g. "a" followed by the continuation " b" gives "ab".
      if (c == SP || c == HT) return more;
      if (is_ctl(c)) return false;
      req.headers.back().value.push_back(static_cast<char>(c));
      state_ = value_chars;
      return more;
    case name_chars:
      if (c == ':') {
        state_ = value_space;
        return more;
      }
      if (!is_token(c)) return false;
      req.headers.back().name.push_back(static_cast<char>(c));
      return more;
    case value_space:
      // Exactly one space must follow the colon: "Name:v" and a tab are malformed, while a second
      // space becomes part of the value.
      return c == SP ? (state_ = value_chars, more) : false;
    case value_chars:
      if (c == CR) {
        state_ = header_line_lf;
        return more;
      }
      if (is_ctl(c)) return false;
      req.headers.back().value.push_back(static_cast<char>(c));
      return more;
    case header_line_lf:
      return c == LF ? (state_ = line_start, more) : false;
    case final_lf:
      // The head ends only here, when the LF of the empty line returns true; the state stays at
      // final_lf.
      return c == LF ? boost::tribool(true) : boost::tribool(false);
  }
  return false;
}

}  // namespace http::server
