/*
 * Maps each form of the deposit call to its signature and its arguments, and lists the forms to
 * try in order. shape_text is the base: signatures are built from it and a written preference is
 * matched against it.
 */
#include "chain/call_shape.h"

#include <array>

namespace tarnwick {
namespace {

constexpr std::array<CallShape, 3> kFixedOrder = {CallShape::kAmountReceiver, CallShape::kAmount,
                                                  CallShape::kReceiverAmount};

}  // namespace

std::string_view shape_text(CallShape shape) {
  switch (shape) {
    case CallShape::kAmountReceiver:
      return "uint256,address";
    case CallShape::kAmount:
      return "uint256";
    case CallShape::kReceiverAmount:
      return "address,uint256";
  }
  return "uint256";
}

// Holds no spaces, since the function selector is a hash of this exact text.
std::string shape_signature(CallShape shape) { return "deposit(" + std::string(shape_text(shape)) + ")"; }

// The order must match shape_text for the same shape, or the values would be encoded under the
// wrong types.
std::vector<eth::AbiValue> shape_arguments(CallShape shape, const eth::uint256& amount,
                                           const eth::Address& receiver) {
  switch (shape) {
    case CallShape::kAmountReceiver:
      return {amount, receiver};
    case CallShape::kAmount:
      return {amount};
    case CallShape::kReceiverAmount:
      return {receiver, amount};
  }
  return {amount};
}

std::optional<CallShape> preferred_shape(std::string_view preference) {
  // Spaces are dropped before comparing, so "uint256, address" matches; other text gives nullopt.
  std::string compact;
  for (char c : preference)
    if (c != ' ') compact.push_back(c);
  for (CallShape shape : kFixedOrder)
    if (compact == shape_text(shape)) return shape;
  return std::nullopt;
}

// A preferred shape goes first and also keeps its place in the fixed order, making four entries
// instead of three.
std::vector<CallShape> candidate_shapes(std::optional<CallShape> preferred) {
  std::vector<CallShape> shapes;
  if (preferred) shapes.push_back(*preferred);
  shapes.insert(shapes.end(), kFixedOrder.begin(), kFixedOrder.end());
  return shapes;
}

}  // namespace tarnwick
