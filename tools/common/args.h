// The command-line reader every tool shares, so that all of them behave like
// the print tools people already use (gs, pdftoppm, qpdf, lp):
//
//   --help, -h     the usage with every option described, on standard output,
//                  exit status 0;
//   --version      the program's name and the build's version, exit 0;
//   a usage error  one line on standard error naming the argument that is
//                  wrong, exit status 2 (a failed job is the program's own
//                  exit status 1).
//
// Options take their value as the next argument or after '=' (`--nup 4`,
// `--nup=4`); "--" ends the options; "-" is an ordinary operand (the tools
// read it as standard input or output). Numbers are whole decimal numbers
// checked against their range or their list of allowed values before the
// program sees them: no atoi, no value that wraps.
//
//   bool png = false;
//   long long dpi = 150;
//   std::string file;
//   vast::cli::Args args("krnvdump", "Prints the records of a printer job stream.");
//   args.Flag("png", 0, "also decode every page", &png)
//       .Number("dpi", "N", "resolution of the pictures", 10, 1200, &dpi)
//       .Operand("FILE", "the job stream, - for standard input", &file);
//   if (int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) return rc;
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vast::cli {

// Parse's answer when the program should go on.
constexpr int kContinue = -1;
// Exit status of a usage error.
constexpr int kUsageError = 2;

class Args {
  public:
    // `summary` is the usage's first line of description.
    Args(std::string program, std::string summary);

    // An option without a value; `shortName` 0 for none.
    Args& Flag(const char* name, char shortName, const char* help, bool* out);
    // A whole number in [lo, hi].
    Args& Number(const char* name, const char* meta, const char* help, long long lo, long long hi,
                 long long* out);
    // A whole number from a list (`--nup 1|2|4|8|16|32`).
    Args& OneOf(const char* name, const char* meta, const char* help,
                std::vector<long long> allowed, long long* out);
    // A finite real number in [lo, hi].
    Args& Real(const char* name, const char* meta, const char* help, double lo, double hi,
               double* out);
    // A non-empty text; `check`, when given, returns an error text for a value
    // it refuses ("" accepts).
    Args& Text(const char* name, const char* meta, const char* help, std::string* out,
               std::function<std::string(const std::string&)> check = {});
    // A word from a list.
    Args& Word(const char* name, const char* meta, const char* help,
               std::vector<std::string> words, std::string* out);
    // Operands in order; optional ones after the required ones.
    Args& Operand(const char* meta, const char* help, std::string* out, bool required = true);
    // Any further operands, at least `min` of them.
    Args& Rest(const char* meta, const char* help, std::vector<std::string>* out, size_t min = 0);
    // Gives the option added last a short name as well (`-e N` beside
    // `--embolden N`).
    Args& Short(char shortName);
    // Text printed after the options in the usage (exit status, examples).
    Args& Epilog(std::string text);

    // Reads the arguments. Returns kContinue, 0 after --help or --version
    // (printed on standard output), or kUsageError after one line on
    // standard error.
    int Parse(int argc, char** argv);
    // Whether an option was given (by its long name).
    bool Seen(const char* name) const;
    // The usage text --help prints.
    std::string Usage() const;
    // Reports a usage error the program finds after Parse (options that
    // exclude each other): one line on standard error; returns kUsageError.
    int Error(const std::string& message) const;

  private:
    struct Option {
        std::string name;
        char shortName = 0;
        std::string meta; // empty: a flag
        std::string help;
        // Takes the value text; returns an error text, "" when accepted.
        std::function<std::string(const std::string&)> take;
        bool seen = false;
    };
    struct Slot {
        std::string meta, help;
        std::string* one = nullptr;
        std::vector<std::string>* rest = nullptr;
        bool required = true;
        size_t min = 0;
    };
    Option* Find(const std::string& name);
    Option* FindShort(char c);
    Args& Add(Option o);

    std::string program_, summary_, epilog_;
    std::vector<Option> options_;
    std::vector<Slot> operands_;
};

// Reads a whole decimal number in [lo, hi] from all of `text` (digits, a
// minus sign before them only where lo is negative); false for anything else
// (a plus sign, spaces, trailing text, overflow).
bool ParseWhole(const std::string& text, long long lo, long long hi, long long* out);

// Reads a finite decimal number in [lo, hi] from all of `text`; false for
// anything else (trailing text, "nan", "inf", out of range).
bool ParseReal(const std::string& text, double lo, double hi, double* out);

// The build's version text ("1.0").
const char* Version();

// The end of a program that writes to standard output: flushes it, and when
// a write to it failed (a full disk, a closed pipe's reader gone) turns exit
// status 0 into 1 with one line on standard error, so no output is lost
// without a word. Returns the exit status to use.
int FinishOutput(const std::string& program, int status);

} // namespace vast::cli
