// The three parameter lists a deposit contract's `deposit` may have, and the order they are tried in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eth/abi.h"
#include "eth/uint256.h"

namespace tarnwick {

/// One parameter list of `deposit`; each returns one uint256.
enum class CallShape { kAmountReceiver, kAmount, kReceiverAmount };

/// The shape's parameter text: "uint256,address", "uint256" or "address,uint256".
std::string_view shape_text(CallShape shape);

/// The canonical signature, e.g. "deposit(uint256,address)".
std::string shape_signature(CallShape shape);

/// The arguments in the shape's order: the amount, and the receiver where the shape has one.
std::vector<eth::AbiValue> shape_arguments(CallShape shape, const eth::uint256& amount,
                                           const eth::Address& receiver);

/// The shape an operator's preference names: the text with every U+0020 removed must equal
/// one shape text exactly (case and other white space count); anything else names none.
std::optional<CallShape> preferred_shape(std::string_view preference);

/// The attempt order of one sweep: the preferred shape (when any) first, then all three in
/// their fixed order, so a preferred shape is tried twice.
std::vector<CallShape> candidate_shapes(std::optional<CallShape> preferred);

}  // namespace tarnwick
