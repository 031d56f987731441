/*
 * Builds contract call data and reads single values out of returned data. Encoding starts from the
 * signature text, which is parsed into a list of types; each argument is then checked against its
 * type and written as 32-byte words behind the 4-byte selector. Dynamic bytes go to a separate
 * tail that is joined on at the end. The decoders share one helper that takes the first 32 bytes,
 * and they report unusable data as nullopt where the encoder throws.
 */
#include "eth/abi.h"

#include <stdexcept>
#include <string>

#include "eth/keccak.h"

namespace tarnwick::eth {

namespace {

// Only kBytes is dynamic; a value of any other type fits in one head word.
enum class AbiType { kAddress, kUint256, kUint64, kUint8, kBool, kBytes };

constexpr std::size_t kWord = 32;

AbiType parse_type(std::string_view name, std::string_view signature) {
  // Names must match exactly, so the alias "uint" or a name with a space is refused. The same text
  // is hashed for the selector, where such a spelling would give different bytes.
  if (name == "address") return AbiType::kAddress;
  if (name == "uint256") return AbiType::kUint256;
  if (name == "uint64") return AbiType::kUint64;
  if (name == "uint8") return AbiType::kUint8;
  if (name == "bool") return AbiType::kBool;
  if (name == "bytes") return AbiType::kBytes;
  throw std::invalid_argument("unsupported ABI type \"" + std::string(name) + "\" in " +
                              std::string(signature));
}

// "name(t1,t2)" -> [t1, t2]; the name itself is not checked beyond being non-empty.
std::vector<AbiType> parameter_types(std::string_view signature) {
  // An empty signature has no '(' and fails the second test, so back() is not reached on it.
  const std::size_t open = signature.find('(');
  if (open == 0 || open == std::string_view::npos || signature.back() != ')') {
    throw std::invalid_argument("malformed function signature: " + std::string(signature));
  }
  // For "transfer(address,uint256)" open is 8 and the size 25, which leaves the 15 characters
  // between the parentheses.
  std::string_view list = signature.substr(open + 1, signature.size() - open - 2);
  std::vector<AbiType> types;
  if (list.empty()) return types;
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma, substr takes the whole rest. After a trailing comma the rest is empty, and
    // parse_type refuses the empty name.
    types.push_back(parse_type(list.substr(0, comma), signature));
    if (comma == std::string_view::npos) return types;
    list.remove_prefix(comma + 1);
  }
}

void append_word(Bytes& out, const uint256& value) {
  const auto word = to_word(value);
  out.insert(out.end(), word.begin(), word.end());
}

// The index counts from 0 in the code and from 1 in the message.
[[noreturn]] void wrong_argument(std::size_t index, std::string_view signature, const char* what) {
  throw std::invalid_argument("ABI argument " + std::to_string(index + 1) + " " + what + " in " +
                              std::string(signature));
}

// The head word of a static argument; dynamic bytes are handled by the caller.
uint256 static_word(AbiType type, const AbiValue& value, std::size_t index, std::string_view signature) {
  switch (type) {
    case AbiType::kAddress:
      if (const auto* address = std::get_if<Address>(&value)) {
        uint256 word = 0;
        // Shifts the 20 bytes in, first byte highest, so they fill the low 160 bits and the upper
        // 12 bytes of the word stay zero.
        for (std::uint8_t b : address->bytes) word = (word << 8) | b;
        return word;
      }
      break;
    case AbiType::kBool:
      if (const auto* flag = std::get_if<bool>(&value)) return *flag ? 1 : 0;
      break;
    case AbiType::kUint256:
    case AbiType::kUint64:
    case AbiType::kUint8:
      if (const auto* number = std::get_if<uint256>(&value)) {
        const unsigned bits = type == AbiType::kUint64 ? 64 : type == AbiType::kUint8 ? 8 : 256;
        // For uint8, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and is refused. A full-width
        // uint256 needs no check.
        if (bits < 256 && (*number >> bits) != 0)
          wrong_argument(index, signature, "is out of range for its type");
        return *number;
      }
      break;
    case AbiType::kBytes:
      break;
  }
  wrong_argument(index, signature, "has the wrong kind");
}

// Bytes after the first word are ignored. The size test must come first, because first<kWord>()
// requires that many bytes.
std::optional<uint256> first_word(std::span<const std::uint8_t> data) noexcept {
  if (data.size() < kWord) return std::nullopt;
  return from_word(data.first<kWord>());
}

}  // namespace

Bytes function_selector(std::string_view canonical_signature) {
  const Hash hash = keccak256(canonical_signature);
  return Bytes(hash.bytes.begin(), hash.bytes.begin() + 4);
}

Bytes encode_call(std::string_view canonical_signature, const std::vector<AbiValue>& args) {
  const std::vector<AbiType> types = parameter_types(canonical_signature);
  if (types.size() != args.size()) {
    throw std::invalid_argument("ABI argument count: " + std::to_string(args.size()) + " given, " +
                                std::to_string(types.size()) + " wanted by " +
                                std::string(canonical_signature));
  }
  Bytes head = function_selector(canonical_signature);
  Bytes tail;
  // Offsets leave out the selector. For f(bytes,bytes) with 5 bytes in the first argument, the
  // offsets are 64 and 64 + 32 + 32 = 128.
  const std::size_t head_size = kWord * types.size();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != AbiType::kBytes) {
      append_word(head, static_word(types[i], args[i], i, canonical_signature));
      continue;
    }
    const auto* data = std::get_if<Bytes>(&args[i]);
    if (data == nullptr) wrong_argument(i, canonical_signature, "has the wrong kind");
    // Dynamic data: the head holds the offset of the tail part, counted from the first argument.
    append_word(head, uint256(head_size + tail.size()));
    // The length word goes in after the offset was taken from tail.size(); the other order would
    // make the offset point past it.
    append_word(tail, uint256(data->size()));
    tail.insert(tail.end(), data->begin(), data->end());
    // Zero padding up to a whole word: 33 bytes get 31 more, and 64 or 0 bytes get none because of
    // the outer remainder.
    tail.resize(tail.size() + (kWord - data->size() % kWord) % kWord, 0);
  }
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::optional<uint256> decode_uint256(std::span<const std::uint8_t> return_data) noexcept {
  return first_word(return_data);
}

std::optional<std::uint8_t> decode_uint8(std::span<const std::uint8_t> return_data) noexcept {
  const auto word = first_word(return_data);
  // Tested before the cast, which would otherwise turn 256 into 0.
  if (!word || *word >= 256) return std::nullopt;
  return static_cast<std::uint8_t>(*word);
}

std::optional<bool> decode_bool(std::span<const std::uint8_t> return_data) noexcept {
  const auto word = first_word(return_data);
  if (!word || *word > 1) return std::nullopt;
  return *word == 1;
}

}  // namespace tarnwick::eth
