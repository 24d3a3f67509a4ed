// resgen: builds a resource module from its text sources (resgen.h).
//   resgen --out DIR/vastres.vrb [--variant plain|test|rtl] SOURCE...
// Exit status: 0 written, 1 a source or an output failed (one line on
// standard error naming the file and line), 2 a usage error.
#include <cstdio>

#include "args.h"
#include "resgen.h"

int main(int argc, char** argv) {
    std::string out, variant = "plain";
    std::vector<std::string> sources;
    vast::cli::Args args("resgen", "Builds a resource module from its text sources.");
    args.Text("out", "BASE", "the module's file without suffix (DIR/vastres.vrb)", &out)
        .Word("variant", "KIND",
              "plain; test (texts replaced by their id and format directives); rtl "
              "(language 1025)",
              {"plain", "test", "rtl"}, &variant)
        .Rest("SOURCE", "*.strings, *.values, *.pictures and *.dialogs files", &sources, 1)
        .Epilog("Exit status: 0 written, 1 a source or an output failed, 2 a usage error.\n");
    if (int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    if (!args.Seen("out")) {
        return args.Error("--out is required");
    }
    resgen::Module module;
    for (const std::string& source : sources) {
        if (std::string e = resgen::ReadSource(source, module); !e.empty()) {
            std::fprintf(stderr, "resgen: %s\n", e.c_str());
            return 1;
        }
    }
    const resgen::Variant kind = variant == "test"  ? resgen::Variant::Test
                                 : variant == "rtl" ? resgen::Variant::RightToLeft
                                                    : resgen::Variant::Plain;
    std::string e = resgen::ApplyVariant(module, kind);
    if (e.empty()) {
        e = resgen::WriteModule(module, out);
    }
    if (!e.empty()) {
        std::fprintf(stderr, "resgen: %s\n", e.c_str());
        return 1;
    }
    return 0;
}
