// plom-render's key scripts: the parser, and each token alone as a key name.
#include "fuzz/fuzz_input.h"
#include "host/plom/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script = fuzz::as_text(fuzz::Bytes(data, size));
    host::plom::parse_key_script(script);
    host::plom::keystroke_for_token(script);
    return 0;
}
