// The configuration reader on any bytes, then the typed accessors on every
// member of the object it gives.
#include <cstdint>
#include <string>

#include "base/base.h"
#include "fuzz_support.h"
#include "inputs/inputs.h"

namespace {

void probe(const sp::Json& obj, const std::string& where) {
    for (const auto& [key, value] : obj.items()) {
        try { (void)sp::conf_index(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_opt_index(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_text(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_opt_text(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_marker(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_object(obj, key, where); } catch (const sp::InputError&) {}
        (void)sp::conf_flag(obj, key);
        if (value.is_primitive()) (void)sp::normalize_text(sp::json_to_value(value));
        if (value.is_string()) (void)sp::normalize_text(std::string_view(value.get_ref<const std::string&>()));
    }
    for (const char* key : {"missing", "brief", "rows"}) {
        try { (void)sp::conf_index(obj, key, where); } catch (const sp::InputError&) {}
        try { (void)sp::conf_opt_text(obj, key, where); } catch (const sp::InputError&) {}
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::scratch_path("-config.json");
    fuzz::write_bytes(path, data, size);
    try {
        const sp::Json conf = sp::read_config(path);
        probe(conf, "");
        for (const auto& [key, value] : conf.items())
            if (value.is_object()) probe(value, key);
        // The whole configuration into its records.
        try { (void)sp::parse_config(conf); } catch (const sp::InputError&) {}
    } catch (const sp::InputError&) {
    }
    return 0;
}
