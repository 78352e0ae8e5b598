// The allowed-days parser on any text.
#include <cstdint>
#include <string_view>

#include "inputs/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)sp::parse_allowed_days(text);
    return 0;
}
