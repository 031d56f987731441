#include "console/exact_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tarnwick {
namespace {

// Marks the binary values that are kept numbers. JSON text never gives a binary value, so no
// value read from a document can be mistaken for one.
constexpr std::uint8_t kKeptNumberSubtype = 0x4e;

bool starts_number(char c) { return c == '-' || (c >= '0' && c <= '9'); }

bool in_number(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The texts of the numbers of a document, one after another in document order, which is the
// order in which the reader hands out their values. Outside texts a number is the only token
// that starts with '-' or a digit, and it runs until a character no number holds.
class NumberTexts {
 public:
  explicit NumberTexts(std::string_view text) : text_(text) {}

  std::string_view next() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        skip_text();
      } else if (starts_number(c)) {
        const std::size_t start = at_;
        while (at_ < text_.size() && in_number(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
      } else {
        ++at_;
      }
    }
    return {};
  }

 private:
  void skip_text() {
    for (++at_; at_ < text_.size();) {
      if (text_[at_] == '\\')
        at_ += 2;  // the escaped character, a quotation mark included, cannot end the text
      else if (text_[at_++] == '"')
        return;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Whether the reader, which converts decimals with strtod, refuses `text` as a number too
// large for a double (it does not take infinities).
bool overflows_double(std::string_view text) {
  const std::string copy(text);
  return std::isinf(std::strtod(copy.c_str(), nullptr));
}

// `text` with every number the reader would refuse as too large for a double blanked out to
// "0" and spaces, so that it reads the rest and what it reports keeps its positions; nullopt
// when there is none, the usual case.
std::optional<std::string> with_huge_numbers_blanked(std::string_view text) {
  std::optional<std::string> blanked;
  NumberTexts numbers(text);
  for (std::string_view number = numbers.next(); !number.empty(); number = numbers.next()) {
    if (!overflows_double(number)) continue;
    if (!blanked) blanked.emplace(text);
    const auto at = static_cast<std::size_t>(number.data() - text.data());
    blanked->replace(at, number.size(), "0" + std::string(number.size() - 1, ' '));
  }
  return blanked;
}

// Whether `text` is the number the reader made `parsed` from (0 for a blanked-out number): a
// check that the two walks through the document are at the same number.
bool reads_as(std::string_view text, const Json& parsed) {
  if (text.empty()) return false;
  if (overflows_double(text)) return parsed.is_number_unsigned() && parsed.get<std::uint64_t>() == 0;
  const std::string copy(text);
  char* end = nullptr;
  bool same = false;
  if (parsed.is_number_unsigned())
    same = std::strtoull(copy.c_str(), &end, 10) == parsed.get<std::uint64_t>();
  else if (parsed.is_number_integer())
    same = std::strtoll(copy.c_str(), &end, 10) == parsed.get<std::int64_t>();
  else  // the reader's own conversion, a result rounded to 0 included
    same = std::strtod(copy.c_str(), &end) == parsed.get<double>();
  return same && end == copy.c_str() + copy.size();
}

// Builds the document as nlohmann's own reader does, except that each number is checked
// against its text (taken from a second walk through the document) and kept as that text when
// nlohmann would write it back differently. (nlohmann's reader with a callback would do too,
// but it searches the whole parent after every object, which is quadratic in a long store.)
class ExactBuilder : public Json::json_sax_t {
 public:
  explicit ExactBuilder(std::string_view text) : numbers_(text) {}

  Json take() {
    // A document the reader took whole, with the walks apart, would hold numbers this program
    // can no longer vouch for: better no document than a changed one.
    if (!in_step_) throw std::runtime_error("JSON 中的数字无法按原文读取");
    return std::move(root_);
  }

  bool null() override { return add(nullptr); }
  bool boolean(bool value) override { return add(value); }
  bool number_integer(number_integer_t value) override { return add_number(value); }
  bool number_unsigned(number_unsigned_t value) override { return add_number(value); }
  bool number_float(number_float_t value, const string_t&) override { return add_number(value); }
  bool string(string_t& value) override { return add(std::move(value)); }
  bool binary(binary_t& value) override { return add(std::move(value)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  // The reader's own exception, of its own type, as Json::parse would throw it.
  bool parse_error(std::size_t, const std::string&, const Json::exception& failure) override {
    if (const auto* parse = dynamic_cast<const Json::parse_error*>(&failure)) throw *parse;
    if (const auto* range = dynamic_cast<const Json::out_of_range*>(&failure)) throw *range;
    throw std::runtime_error(failure.what());
  }

 private:
  // Always true: the reader goes on.
  bool add(Json value) {
    place(std::move(value));
    return true;
  }

  // Where `value` now stands.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& member = container[key_];
    member = std::move(value);
    return &member;
  }

  bool add_number(Json value) {
    if (in_step_) {
      const std::string_view text = numbers_.next();
      if (!reads_as(text, value))
        in_step_ = false;  // only a text the reader is about to refuse gets here
      else if (value.dump() != text)
        value = kept_number(text);
    }
    return add(std::move(value));
  }

  // A container stays where add() put it while it is open: nothing is added beside it before
  // it closes.
  bool open(Json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  NumberTexts numbers_;
  bool in_step_ = true;
  Json root_;
  std::vector<Json*> open_;
  std::string key_;
};

bool holds_kept_number(const Json& value) {
  if (kept_number_text(value)) return true;
  if (!value.is_structured()) return false;
  for (const Json& element : value)
    if (holds_kept_number(element)) return true;
  return false;
}

void write(std::string& out, const Json& value, int indent, int level, Json::error_handler_t handler) {
  if (const auto text = kept_number_text(value)) {
    out += *text;
    return;
  }
  // Whatever holds no kept number is nlohmann's own text, moved to this level: in its layout
  // a line end is only ever layout, since texts write theirs as \n.
  if (!holds_kept_number(value)) {
    const std::string text = value.dump(indent, ' ', false, handler);
    if (indent <= 0 || level == 0) {
      out += text;
      return;
    }
    const std::string shift(static_cast<std::size_t>(indent * level), ' ');
    for (const char c : text) {
      out += c;
      if (c == '\n') out += shift;
    }
    return;
  }
  const bool array = value.is_array();
  // The layout of nlohmann's dump(): with an indent, each element on a line of its own one
  // step deeper and the closing bracket back at the opening one's level; without, compact.
  const bool pretty = indent >= 0;
  const std::string inner =
      pretty ? "\n" + std::string(static_cast<std::size_t>(indent * (level + 1)), ' ') : "";
  out += array ? '[' : '{';
  bool first = true;
  for (auto element = value.begin(); element != value.end(); ++element) {
    if (!first) out += ',';
    first = false;
    out += inner;
    if (!array) out += Json(element.key()).dump(-1, ' ', false, handler) + (pretty ? ": " : ":");
    write(out, element.value(), indent, level + 1, handler);
  }
  if (pretty) out += "\n" + std::string(static_cast<std::size_t>(indent * level), ' ');
  out += array ? ']' : '}';
}

}  // namespace

Json parse_exact_json(std::string_view text) {
  if (!json_depth_within(text)) throw JsonTooDeep();
  const std::optional<std::string> blanked = with_huge_numbers_blanked(text);
  const std::string_view readable = blanked ? std::string_view(*blanked) : text;
  ExactBuilder builder(text);
  Json::sax_parse(readable.begin(), readable.end(), &builder);
  return builder.take();
}

std::optional<std::string_view> kept_number_text(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kKeptNumberSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json kept_number(std::string_view text) {
  return Json::binary(std::vector<std::uint8_t>(text.begin(), text.end()), kKeptNumberSubtype);
}

std::string dump_exact(const Json& value, int indent, Json::error_handler_t handler) {
  std::string out;
  write(out, value, indent, 0, handler);
  return out;
}

}  // namespace tarnwick
