#pragma once

#include <memory>

// Forward declarations of the network classes and their shared-handle aliases.
class InputMessage;
class OutputMessage;
class Connection;
class Protocol;

using InputMessagePtr = std::shared_ptr<InputMessage>;
using OutputMessagePtr = std::shared_ptr<OutputMessage>;
using ConnectionPtr = std::shared_ptr<Connection>;
using ProtocolPtr = std::shared_ptr<Protocol>;
