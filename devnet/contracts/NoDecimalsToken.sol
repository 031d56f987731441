// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

import "./TestWBTC.sol";

/// @notice The test wBTC with 8 decimals held internally, but whose decimals() query fails, so
/// the program has to fall back to its assumed precision.
contract NoDecimalsToken is TestWBTC {
    constructor() TestWBTC(8) {}

    function decimals() public pure override returns (uint8) {
        revert("NoDecimalsToken: decimals not available");
    }
}
