// How many threads a run may keep busy.
#pragma once

namespace tarvelon::platform {

// The cores this process may run on: its CPU affinity where the system tells
// it (a run pinned to one core gets 1), otherwise the hardware's count; at
// least 1.
[[nodiscard]] unsigned usable_cores() noexcept;

} // namespace tarvelon::platform
