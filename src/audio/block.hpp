#pragma once
// A block of audio as it travels from the capture channels through the mixer to a socket:
// 16-bit signed mono samples at the consumer's sample rate.
#include "lib/channel.hpp"

#include <cstdint>
#include <vector>

namespace zel::audio {

using Block = std::vector<std::int16_t>;
using BlockSender = lib::Sender<Block>;
using BlockReceiver = lib::Receiver<Block>;

} // namespace zel::audio
