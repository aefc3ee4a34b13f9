// Arbitrary bytes as script source: the compiler must never crash, hang or
// read outside the text, and whatever it compiles must hold together (every
// code word a record, every statement inside the code, every cell inside the
// data area), as the loader's validation checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/messagebox.h"
#include "script/compiled_script.h"
#include "script/compiler.h"
#include "script/script_loader.h"

namespace {

// Answers every box at once; Retry keeps the scans going so that they are
// exercised to the end.
class QuietBoxes : public vexa::platform::MessageBoxHandler {
  public:
    vexa::platform::MbResult Show(const vexa::platform::MessageBoxRequest& request) override {
        if (request.buttons == vexa::platform::MbButtons::RetryCancel)
            return vexa::platform::MbResult::Retry;
        return vexa::platform::MbResult::Ok;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietBoxes boxes;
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
