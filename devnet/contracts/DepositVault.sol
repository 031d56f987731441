// SPDX-License-Identifier: MIT
pragma solidity ^0.8.20;

interface IERC20Pull {
    function transferFrom(address from, address to, uint256 amount) external returns (bool);
}

/// @notice A deposit contract offering the three deposit call shapes the program may try; each
/// instance accepts only the shapes named in its bit set, so the program's shape sweep can be
/// rehearsed against a contract that takes the first, a later or no shape.
contract DepositVault {
    uint8 public constant SHAPE_AMOUNT_RECEIVER = 1; // deposit(uint256,address)
    uint8 public constant SHAPE_AMOUNT = 2; // deposit(uint256)
    uint8 public constant SHAPE_RECEIVER_AMOUNT = 4; // deposit(address,uint256)

    address public immutable token;
    uint8 public immutable acceptedShapes;
    mapping(address => uint256) public deposited;
    uint256 public totalDeposited;

    event Deposited(address indexed sender, address indexed receiver, uint256 amount, uint8 shape);

    constructor(address token_, uint8 acceptedShapes_) {
        token = token_;
        acceptedShapes = acceptedShapes_;
    }

    function deposit(uint256 amount, address receiver) external returns (uint256) {
        require(acceptedShapes & SHAPE_AMOUNT_RECEIVER != 0, "DepositVault: deposit(uint256,address) not accepted");
        return _deposit(receiver, amount, SHAPE_AMOUNT_RECEIVER);
    }

    function deposit(uint256 amount) external returns (uint256) {
        require(acceptedShapes & SHAPE_AMOUNT != 0, "DepositVault: deposit(uint256) not accepted");
        return _deposit(msg.sender, amount, SHAPE_AMOUNT);
    }

    function deposit(address receiver, uint256 amount) external returns (uint256) {
        require(acceptedShapes & SHAPE_RECEIVER_AMOUNT != 0, "DepositVault: deposit(address,uint256) not accepted");
        return _deposit(receiver, amount, SHAPE_RECEIVER_AMOUNT);
    }

    /// @return the receiver's new total
    function _deposit(address receiver, uint256 amount, uint8 shape) private returns (uint256) {
        require(receiver != address(0), "DepositVault: zero receiver");
        require(IERC20Pull(token).transferFrom(msg.sender, address(this), amount), "DepositVault: transfer failed");
        deposited[receiver] += amount;
        totalDeposited += amount;
        emit Deposited(msg.sender, receiver, amount, shape);
        return deposited[receiver];
    }
}
