// The tools' shared command-line reader: what each argument list gives, and
// that every refusal is one line naming the argument with exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args.h"

namespace {

// One result of a ParseArgs call: the exit code, both captured streams and the variables the
// options write to. The parser gets pointers to these members, so the initial values are what
// stands there before any argument is read.
struct Parsed {
    int rc = 0;
    std::string out, err;
    bool mono = false;
    long long copies = 1, nup = 1, page = 0;
    double scale = 1;
    std::string mode = "fast", outFile, document;
    std::vector<std::string> rest;
};

// Declares one option of each kind, parses the list and returns everything observable. The list is
// taken by value because it is changed here and handed on as writable text.
Parsed ParseArgs(std::vector<std::string> argv, bool withRest = false) {
    Parsed p;
    vast::cli::Args args("tool", "Does a thing.");
    args.Flag("mono", 'm', "black and white", &p.mono)
        .Number("copies", "N", "copies", 1, 999, &p.copies)
        .OneOf("nup", "N", "pages per sheet", {1, 2, 4, 8, 16, 32}, &p.nup)
        .Number("page", "K", "a signed page", -5, 5, &p.page)
        .Real("scale", "F", "scale", 0.1, 10, &p.scale)
        .Word("mode", "M", "speed", {"fast", "best"}, &p.mode)
        .Text("out", "FILE", "output", &p.outFile)
        .Short('o')
        .Operand("DOCUMENT", "the document", &p.document, false);
    // Without the rest operand a second operand is refused; with it, at least one operand must be
    // given.
    if (withRest) {
        args.Rest("MORE", "more operands", &p.rest, 1);
    }
    // The program's name goes first, as in main. This has to precede the collecting of pointers,
    // since an insertion moves the strings and would leave the pointers dangling.
    argv.insert(argv.begin(), "tool");
    std::vector<char*> raw;
    // No null pointer closes this array, so its size passed to Parse is the only end mark.
    for (std::string& a : argv) raw.push_back(a.data());
    // GoogleTest allows one capture per stream at a time, so both are ended below before the next
    // call.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.rc = args.Parse(int(raw.size()), raw.data());
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(Args, AcceptedForms) {
    Parsed p = ParseArgs({"--copies", "3", "--nup=16", "-m", "--scale", "2.5", "--mode", "best",
                    "--out", "-", "--page=-5", "doc.txt"});
    EXPECT_EQ(p.rc, vast::cli::kContinue);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.copies, 3);
    EXPECT_EQ(p.nup, 16);
    EXPECT_TRUE(p.mono);
    EXPECT_DOUBLE_EQ(p.scale, 2.5);
    EXPECT_EQ(p.mode, "best");
    EXPECT_EQ(p.outFile, "-");
    EXPECT_EQ(p.page, -5);
    EXPECT_EQ(p.document, "doc.txt");

    // A value option's short name takes its value after it or joined to it.
    EXPECT_EQ(ParseArgs({"-o", "x.spl"}).outFile, "x.spl");
    EXPECT_EQ(ParseArgs({"-ox.spl"}).outFile, "x.spl");
    EXPECT_NE(ParseArgs({"--help"}).out.find("  -o, --out FILE"), std::string::npos);

    // "-" is an operand (standard input); "--" ends the options.
    EXPECT_EQ(ParseArgs({"-"}).document, "-");
    EXPECT_EQ(ParseArgs({"--", "--mono"}).document, "--mono");
    EXPECT_FALSE(ParseArgs({"--", "--mono"}).mono);
    // The first operand fills DOCUMENT and the others go to MORE in order.
    Parsed r = ParseArgs({"a", "b", "c"}, true);
    EXPECT_EQ(r.rc, vast::cli::kContinue);
    EXPECT_EQ(r.document, "a");
    EXPECT_EQ(r.rest, (std::vector<std::string>{"b", "c"}));
}

TEST(Args, HelpAndVersionOnStandardOutput) {
    for (const char* a : {"--help", "-h"}) {
        Parsed p = ParseArgs({"--copies", "2", a});
        EXPECT_EQ(p.rc, 0);
        EXPECT_EQ(p.err, "");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(p.out.rfind("usage: tool [OPTION]... [DOCUMENT]\n", 0), 0u) << p.out;
        for (const char* o : {"--mono", "-m", "--copies N", "--nup N", "--out FILE", "--help",
                              "--version", "pages per sheet"}) {
            EXPECT_NE(p.out.find(o), std::string::npos) << o;
        }
    }
    Parsed v = ParseArgs({"--version"});
    EXPECT_EQ(v.rc, 0);
    EXPECT_EQ(v.out.rfind("tool (vast) ", 0), 0u) << v.out;
}

TEST(Args, UsageErrorsNameTheArgument) {
    // `named` is a part of the expected message: a long one pins the wording, a short one just the
    // argument. Several values lie one step outside a range, such as 1000 against 999 and -6
    // against -5.
    struct Case {
        std::vector<std::string> argv;
        const char* named;
    } cases[] = {
        {{"--nup", "3"}, "--nup: '3' is not one of 1, 2, 4, 8, 16, 32"},
        {{"--copies", "0"}, "--copies: '0' is not a whole number from 1 to 999"},
        {{"--copies", "1000"}, "--copies"},
        {{"--copies", "12a"}, "'12a'"},
        {{"--copies", "+3"}, "'+3'"},
        {{"--copies", " 3"}, "' 3'"},
        {{"--copies", "-1"}, "'-1'"},
        {{"--copies", "99999999999999999999999"}, "--copies"},
        {{"--copies=", ""}, "--copies"},
        {{"--page", "-6"}, "--page"},
        {{"--scale", "nan"}, "--scale"},
        {{"--scale", "inf"}, "--scale"},
        {{"--scale", "20"}, "--scale"},
        {{"--mode", "slow"}, "'slow' is not one of fast, best"},
        {{"--out", ""}, "--out: an empty value"},
        {{"--copies"}, "--copies needs a value N"},
        {{"--mono=1"}, "--mono takes no value"},
        {{"--colour"}, "unknown option --colour"},
        {{"-x"}, "unknown option -x"},
        {{"-o"}, "-o needs a value FILE"},
        {{"a", "b"}, "unexpected argument 'b'"},
    };
    for (const Case& c : cases) {
        Parsed p = ParseArgs(c.argv);
        EXPECT_EQ(p.rc, vast::cli::kUsageError) << c.named;
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.err.rfind("tool: ", 0), 0u) << p.err;
        EXPECT_NE(p.err.find(c.named), std::string::npos) << p.err;
        // The first line break must be the last character. An empty text would pass too, as npos
        // equals 0 - 1 in size_t, but the prefix check above fails on it.
        EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "one line: " << p.err;
    }
    Parsed missing = ParseArgs({}, true);
    EXPECT_EQ(missing.rc, vast::cli::kUsageError);
    EXPECT_NE(missing.err.find("missing MORE"), std::string::npos);
}

TEST(Args, WholeNumbersAtTheirLimits) {
    long long v = 0;
    EXPECT_TRUE(vast::cli::ParseWhole("9223372036854775807", 0, INT64_MAX, &v));
    EXPECT_EQ(v, INT64_MAX);
    // One past the largest value must be refused, not clamped: a clamped INT64_MAX would lie
    // within the range and pass.
    EXPECT_FALSE(vast::cli::ParseWhole("9223372036854775808", 0, INT64_MAX, &v));
    EXPECT_TRUE(vast::cli::ParseWhole("-9223372036854775808", INT64_MIN, 0, &v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_FALSE(vast::cli::ParseWhole("-9223372036854775809", INT64_MIN, 0, &v));
    // A sign alone or an empty text has no digits. Both ranges include 0, so reading either as 0
    // would be accepted.
    EXPECT_FALSE(vast::cli::ParseWhole("-", -1, 1, &v));
    EXPECT_FALSE(vast::cli::ParseWhole("", 0, 1, &v));
    EXPECT_TRUE(vast::cli::ParseWhole("-0", -1, 1, &v));
    EXPECT_EQ(v, 0);

    double d = 0;
    EXPECT_TRUE(vast::cli::ParseReal("2.5e1", 0, 100, &d));
    EXPECT_DOUBLE_EQ(d, 25);
    // The range is 0 to 100. A nan compares false with both bounds, 1e400 exceeds a double, and "3
    // " and "0x" leave characters after the number.
    for (const char* bad : {"", "nan", "inf", "1e400", "3 ", "0x", "101", "-1"}) {
        EXPECT_FALSE(vast::cli::ParseReal(bad, 0, 100, &d)) << bad;
    }
}

} // namespace
