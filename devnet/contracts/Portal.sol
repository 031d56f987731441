// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

/// @notice Stand-in for the Sepolia side of the Sova bridge: it only checks the paid value and
/// records the deposit as an event, which is all the program relies on.
contract Portal {
    /// @notice When set, every deposit reverts, so the program's handling of a mined but
    /// reverted bridge can be rehearsed.
    bool public immutable alwaysRevert;

    event TransactionDeposited(
        address indexed from, address indexed to, uint256 value, uint64 gasLimit, bool isCreation, bytes data
    );

    constructor(bool alwaysRevert_) {
        alwaysRevert = alwaysRevert_;
    }

    function depositTransaction(address _to, uint256 _value, uint64 _gasLimit, bool _isCreation, bytes calldata _data)
        external
        payable
    {
        require(!alwaysRevert, "Portal: deposits disabled");
        require(msg.value == _value, "Portal: value mismatch");
        emit TransactionDeposited(msg.sender, _to, _value, _gasLimit, _isCreation, _data);
    }
}
