#include "options.h"

#include <cstring>
#include <string_view>

namespace torvelin_tool {

const char usage_text[] =
    "usage: torvelin [--upper | --binary] [--method hybrid|ql|analytic|tridiagonal]\n"
    "                [--sort] [--format text|json|binary] [--check] [--strict]\n"
    "                [--no-scale] [FILE ...]\n"
    "       torvelin --help | --version\n";

const char help_text[] =
    "Eigen-decompositions of 3x3 complex Hermitian matrices.\n"
    "\n"
    "Reads matrices from each FILE in turn, or from standard input when there is\n"
    "no FILE or FILE is '-', and writes one result per matrix, in input order.\n"
    "\n"
    "Input:\n"
    "  (default)     text: numbers separated by white space and/or commas, '#'\n"
    "                starts a comment; 18 numbers per matrix, rows 0, 1, 2, each\n"
    "                entry as real then imaginary part.  Any number strtod reads\n"
    "                (1.5, -2e-3, 0x1.8p3, inf, nan).  A matrix may span lines.\n"
    "  --upper       text, 9 numbers per matrix: the real diagonal A00 A11 A22,\n"
    "                then real and imaginary parts of A01, A02, A12.\n"
    "  --binary      raw little-endian doubles, 18 per matrix, no header.\n"
    "\n"
    "Solving:\n"
    "  --method M    hybrid (zheevh3, the default), ql (zheevq3),\n"
    "                analytic (zheevc3, eigenvalues only) or tridiagonal\n"
    "                (zhetrd3: A = Q T Q^H, T real tridiagonal).\n"
    "  --sort        eigenvalues ascending, eigenvectors permuted with them;\n"
    "                otherwise the routine's own order, stated in text output.\n"
    "  --no-scale    call the routine on every matrix as given.  By default a\n"
    "                matrix whose largest entry lies outside [2^-160, 2^160] is\n"
    "                multiplied by a power of two that brings it near 1 and the\n"
    "                eigenvalues are scaled back; inside that range the routine\n"
    "                sees the matrix as given.\n"
    "  --strict      a matrix that is not Hermitian is an error, not a warning.\n"
    "                The routines read the upper triangle only; a matrix counts\n"
    "                as Hermitian when its lower triangle is the conjugate of\n"
    "                the upper and its diagonal is real, within 1e-10 times its\n"
    "                largest entry.\n"
    "\n"
    "Output:\n"
    "  --format F    text (default): a block per matrix; json: JSON Lines, one\n"
    "                object per matrix with index, status, eigenvalues and\n"
    "                eigenvectors (three columns of three [re, im] pairs), or\n"
    "                diagonal, offdiagonal and transform (its columns) for\n"
    "                tridiagonal, non-finite values as null; binary: per matrix\n"
    "                little-endian doubles, the 3 eigenvalues (or d[3], e[2]),\n"
    "                then the 18 of Q row by row (no Q for analytic).  Text and\n"
    "                JSON values are in the shortest form that reads back exactly.\n"
    "  --check       add the residual |A Q - Q L| / (2^-52 max|A_ij|) and the\n"
    "                orthogonality |Q^H Q - I| / 2^-52 (Frobenius norms; L holds\n"
    "                the eigenvalues, or is T), and warn on standard error when\n"
    "                one exceeds 10000 (binary output: two more doubles).\n"
    "  --help        this help;  --version  the version.\n"
    "\n"
    "Exit status: 0 every matrix solved; 1 some matrix not solved (its status\n"
    "says why: non-finite-input, iteration-limit, non-finite-result); 2 bad\n"
    "command line, unreadable file or bad input (results before it are written).\n"
    "\n"
    "Examples:\n"
    "  torvelin --check examples/matrices.txt\n"
    "  echo '2 1 3  0.5 0  0 0  0.25 -0.1' | torvelin --upper --sort\n"
    "  torvelin --format json --method ql matrices.txt > results.jsonl\n"
    "  torvelin --binary --format binary < matrices.bin > results.bin\n";

namespace {

struct NamedMethod {
  const char* name;
  const char* routine;
  Method method;
};

constexpr NamedMethod methods[] = {
    {"hybrid", "zheevh3", Method::hybrid},
    {"ql", "zheevq3", Method::ql},
    {"analytic", "zheevc3", Method::analytic},
    {"tridiagonal", "zhetrd3", Method::tridiagonal},
};

struct NamedFormat {
  const char* name;
  OutputFormat format;
};

constexpr NamedFormat formats[] = {
    {"text", OutputFormat::text},
    {"json", OutputFormat::json},
    {"binary", OutputFormat::binary},
};

std::string bad_value(std::string_view option, std::string_view value, const char* expected)
{
  return "bad value '" + std::string(value) + "' for " + std::string(option) + " (expected "
      + expected + ")";
}

// Checks the combinations of options that make no sense together.
std::string conflict(const Options& options, bool upper, bool binary)
{
  if (upper && binary) {
    return "--upper and --binary cannot be combined (--upper is a text layout)";
  }
  if (options.check && options.method == Method::analytic) {
    return "--check needs eigenvectors, which --method analytic does not compute";
  }
  if (options.sort && options.method == Method::tridiagonal) {
    return "--sort needs eigenvalues, which --method tridiagonal does not compute";
  }
  return {};
}

}  // namespace

const char* routine_name(Method method)
{
  for (const NamedMethod& entry : methods) {
    if (entry.method == method) {
      return entry.routine;
    }
  }
  return "";
}

const char* method_name(Method method)
{
  for (const NamedMethod& entry : methods) {
    if (entry.method == method) {
      return entry.name;
    }
  }
  return "";
}

ParsedOptions parse_options(int argc, const char* const argv[])
{
  ParsedOptions parsed;
  Options& options = parsed.options;
  bool upper = false;
  bool binary = false;
  bool only_files = false;

  for (int i = 1; i < argc; i++) {
    const std::string_view argument = argv[i];
    if (only_files || argument == "-" || argument.substr(0, 1) != "-") {
      options.files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      only_files = true;
      continue;
    }
    // --name=value or --name value for the options that take a value.
    std::string_view name = argument;
    std::string_view value;
    bool has_value = false;
    const auto equals = argument.find('=');
    if (equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    const bool takes_value = name == "--method" || name == "--format";
    if (takes_value && !has_value) {
      if (i + 1 >= argc) {
        parsed.error = "option " + std::string(name) + " needs a value";
        return parsed;
      }
      value = argv[++i];
      has_value = true;
    }
    if (!takes_value && has_value) {
      parsed.error = "option " + std::string(name) + " takes no value";
      return parsed;
    }

    if (name == "--method") {
      const NamedMethod* found = nullptr;
      for (const NamedMethod& entry : methods) {
        if (value == entry.name) {
          found = &entry;
        }
      }
      if (found == nullptr) {
        parsed.error = bad_value(name, value, "hybrid, ql, analytic or tridiagonal");
        return parsed;
      }
      options.method = found->method;
    } else if (name == "--format") {
      const NamedFormat* found = nullptr;
      for (const NamedFormat& entry : formats) {
        if (value == entry.name) {
          found = &entry;
        }
      }
      if (found == nullptr) {
        parsed.error = bad_value(name, value, "text, json or binary");
        return parsed;
      }
      options.format = found->format;
    } else if (name == "--upper") {
      upper = true;
      options.layout = InputLayout::upper_text;
    } else if (name == "--binary") {
      binary = true;
      options.layout = InputLayout::binary;
    } else if (name == "--sort") {
      options.sort = true;
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--strict") {
      options.strict = true;
    } else if (name == "--no-scale") {
      options.scale = false;
    } else if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      parsed.error = "unknown option '" + std::string(argument) + "'";
      return parsed;
    }
  }
  parsed.error = conflict(options, upper, binary);
  return parsed;
}

}  // namespace torvelin_tool
