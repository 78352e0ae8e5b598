// The air-time parser on any text.
#include <cstdint>
#include <string_view>

#include "base/base.h"
#include "inputs/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)sp::fixed_time_from_string(text);
    } catch (const sp::InputError&) {
    }
    return 0;
}
