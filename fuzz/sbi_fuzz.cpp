// bnktool's SBI reader, and a bank built from what it reads.
#include "fuzz/fuzz_input.h"
#include "tools/bnktool/bnk_format.h"
#include "tools/bnktool/sbi_file.h"

using namespace banktools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes bytes(data, size);
    has_sbi_signature(bytes);
    auto sbi = parse_sbi(bytes);
    if (!sbi.ok()) return 0;
    BankInstrument instrument;
    instrument.name = "SBI";
    instrument.record.timbre = sbi.value().timbre;
    write_bnk({instrument});
    return 0;
}
