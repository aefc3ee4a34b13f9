// Arbitrary bytes as script source: the compiler must never crash, hang or
// read outside the text, and whatever it compiles must hold together (every
// code word a record, every statement inside the code, every cell inside the
// data area), as the loader's validation checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/messagebox.h"
#include "script/compiled_script.h"
#include "script/compiler.h"
#include "script/script_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Retry keeps the scans going so that they are exercised to the end.
    static vexa::fuzz::QuietBoxes boxes{
        {vexa::platform::MbButtons::RetryCancel, vexa::platform::MbResult::Retry}};
    static bool installed = (vexa::platform::MessageBoxSetHandler(&boxes), true);
    (void)installed;

    std::string text(reinterpret_cast<const char*>(data), size);
    vexa::CompiledScript script;
    if (!vexa::ScriptCompile("fuzz.vxs", text, script)) return 0;
    std::string why;
    if (!vexa::ScriptCompiledValidate(script, &why)) {
        std::fprintf(stderr, "compiled script does not hold together: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
