/*
 * Turns the command line into a ParsedOptions and holds the usage and help texts. parse_options
 * goes through the arguments once, storing settings in Options and, in a separate Given, what was
 * asked for explicitly. After the last argument it settles values_only and passes both to
 * conflict, so the options may come in any order. The first error ends the parse with a message,
 * and the options gathered until then are incomplete. Method names and routines come from the
 * layer's method table; tridiagonal is handled beside it, so code that looks up the chosen method
 * tests for that mode first.
 */
#include "options.h"

#include <cstring>
#include <string_view>

namespace torvelin_tool {

// A const object at namespace scope is local to its source file unless it is declared extern: the
// declarations in options.h, included above, let other files link to this text and to help_text.
// The method names are written out here, while the error message for a bad method takes them from
// the table.
const char usage_text[] =
    "usage: torvelin [--upper | --binary] [--method accurate|hybrid|ql|analytic|tridiagonal]\n"
    "                [--values] [--sort | --no-sort] [--phase routine|canonical]\n"
    "                [--format text|json|binary] [--check] [--strict] [--no-scale]\n"
    "                [FILE ...]\n"
    "       torvelin --help | --version\n";

// Defaults and option names stated here repeat what Options and parse_options set, and nothing
// ties the two together: a change to one has to be made in the other by hand.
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
    "                A UTF-8 byte-order mark at the start of a file is skipped.\n"
    "                Errors: an empty field between two commas on a line (1,,0),\n"
    "                and a number beyond the double range (1e999) or so small\n"
    "                that it would be read as 0 (1e-400): write inf or 0 if that\n"
    "                is meant.  Subnormal numbers (1e-310) are read as they are.\n"
    "  --upper       text, 9 numbers per matrix: the real diagonal A00 A11 A22,\n"
    "                then real and imaginary parts of A01, A02, A12.\n"
    "  --binary      raw little-endian doubles, 18 per matrix, no header.\n"
    "\n"
    "Solving:\n"
    "  --method M    accurate (the default: torvelin::eigh, or eigvalsh with\n"
    "                --values; passes LAPACK's acceptance tests at every scale),\n"
    "                or a routine as it is: hybrid (zheevh3), ql (zheevq3),\n"
    "                analytic (zheevc3, eigenvalues only) or tridiagonal\n"
    "                (zhetrd3: A = Q T Q^H, T real tridiagonal).\n"
    "  --values      eigenvalues only (accurate, hybrid, ql; analytic always).\n"
    "  --sort        eigenvalues ascending, eigenvectors moved with them (the\n"
    "                default); equal eigenvalues keep the routine's order.\n"
    "  --no-sort     the routine's own order, stated in text output.\n"
    "  --phase P     routine (default): the eigenvectors' phases as computed;\n"
    "                canonical (or --canonical-phase): each eigenvector scaled\n"
    "                so that its entry of largest modulus is real and positive.\n"
    "  --no-scale    call the routine on every matrix as given (hybrid, ql,\n"
    "                analytic, tridiagonal).  By default a matrix whose largest\n"
    "                entry lies outside [2^-160, 2^160] is multiplied by a power\n"
    "                of two that brings it near 1 and the eigenvalues are scaled\n"
    "                back; inside that range the routine sees the matrix as\n"
    "                given.  The accurate method always scales by exact powers\n"
    "                of two, which its accuracy depends on.\n"
    "  --strict      a matrix that is not Hermitian is an error (exit status 2),\n"
    "                not a warning.  The routines read the upper triangle only; a\n"
    "                matrix counts as Hermitian when its lower triangle is the\n"
    "                conjugate of the upper and its diagonal is real, within\n"
    "                1e-10 times the largest entry of its upper triangle.\n"
    "\n"
    "Output:\n"
    "  --format F    text (default): a block per matrix; json: JSON Lines, one\n"
    "                object per matrix with index, status, eigenvalues and\n"
    "                eigenvectors (three columns of three [re, im] pairs), or\n"
    "                diagonal, offdiagonal and transform (its columns) for\n"
    "                tridiagonal, non-finite values as null; binary: per matrix\n"
    "                little-endian doubles, the 3 eigenvalues (or d[3], e[2]),\n"
    "                then the 18 of Q row by row (no Q with eigenvalues only).\n"
    "                Text and JSON values are in the shortest form that reads\n"
    "                back exactly; a NaN is written nan (JSON: null), whatever\n"
    "                its sign.\n"
    "  --check       add LAPACK's acceptance ratios (n = 3, ulp = 2^-52): the\n"
    "                residual |A - Q L Q^H|_1 / (|A|_1 n ulp) and the\n"
    "                orthogonality |I - Q^H Q|_1 / (n ulp), |.|_1 the largest\n"
    "                column sum, L = diag(eigenvalues) or T; warn on standard\n"
    "                error, naming the ratios that fail, when one is not below\n"
    "                50, LAPACK's threshold, or is NaN (a NaN result fails,\n"
    "                whatever its status; binary output: two more doubles).\n"
    "  --help        this help;  --version  the version and the vector target.\n"
    "\n"
    "Exit status: 0 every matrix solved; 1 some matrix not solved (its status\n"
    "says why: non-finite-input, iteration-limit, non-finite-result,\n"
    "inaccurate); 2 bad command line, unreadable file, bad input or a matrix\n"
    "rejected by --strict (results before it are written).\n"
    "\n"
    "Examples:\n"
    "  torvelin --check examples/matrices.txt\n"
    "  echo '2 1 3  0.5 0  0 0  0.25 -0.1' | torvelin --upper\n"
    "  torvelin --format json --method ql matrices.txt > results.jsonl\n"
    "  torvelin --binary --format binary < matrices.bin > results.bin\n";

namespace {

// The tool's own mode, beside the layer's methods.
constexpr char tridiagonal_name[] = "tridiagonal";
constexpr char tridiagonal_routine[] = "zhetrd3";

// "accurate, hybrid, ql, analytic or tridiagonal"
std::string method_names()
{
  // Each name is added with a comma and a space, and the last such pair is cut off before " or "
  // is added: "ql, analytic, " ends as "ql, analytic or tridiagonal". The table must have an
  // entry, because with an empty string size() - 2 would wrap round and erase would throw.
  std::string names;
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    names += std::string(entry.name) + ", ";
  }
  names.erase(names.size() - 2);
  return names + " or " + tridiagonal_name;
}

// An option value, compared exactly and with its letter case, and the format it selects.
struct NamedFormat {
  const char* name;
  OutputFormat format;
};

// The error message for an unknown format spells these names out again, so a new row needs a
// change there too.
constexpr NamedFormat formats[] = {
    {"text", OutputFormat::text},
    {"json", OutputFormat::json},
    {"binary", OutputFormat::binary},
};

// For --format xml this gives: bad value 'xml' for --format (expected text, json or binary).
std::string bad_value(std::string_view option, std::string_view value,
                      const char* expected)
{
  return "bad value '" + std::string(value) + "' for " + std::string(option)
         + " (expected " + expected + ")";
}

// The options given explicitly, for the checks of their combinations.
struct Given {
  // Kept beside Options::layout, which holds the later of --upper and --binary and so cannot show
  // that both were given.
  bool upper = false;
  bool binary = false;
  // Differs from Options::values_only, which --method analytic turns on without --values.
  bool values = false;
  // Options::sort is true by default and cannot tell a request from its absence. A later --no-sort
  // clears this again.
  bool sort = false;
  bool no_scale = false;
};

// Checks the combinations of options that make no sense together.
std::string conflict(const Options& options, const Given& given)
{
  // Returns the message of the first rule broken, or an empty string when none is. values_only
  // must have been settled before the call, since two of the rules read it.
  const bool tridiagonal = options.method.tridiagonal;
  // What asked for no eigenvectors: --values, or a method that gives
  // eigenvalues only.
  const std::string without_vectors =
      tridiagonal || !torvelin::eigh_accepts(options.method.method)
          ? "--method " + std::string(method_name(options.method))
          : "--values";
  if (given.upper && given.binary) {
    return "--upper and --binary cannot be combined (--upper is a text layout)";
  }
  // Comes before the rules on values_only, because --values sets that too: --values --check
  // --method tridiagonal is reported as a clash of --values with the method, not as one of
  // --check.
  if (given.values && tridiagonal) {
    return "--values asks for eigenvalues only, which --method tridiagonal does not compute "
           "(it computes T and Q)";
  }
  // Tests values_only rather than given.values, so that --method analytic --check is refused as
  // well. Tridiagonal passes, having a Q to check.
  if (options.check && options.values_only) {
    return "--check needs eigenvectors, which " + without_vectors
           + " does not compute";
  }
  // Tridiagonal is named separately because values_only is false for it: it gives a Q, but its
  // columns are not eigenvectors.
  if (options.canonical_phase && (options.values_only || tridiagonal)) {
    return "--phase canonical needs eigenvectors, which " + without_vectors
           + " does not compute";
  }
  // Looks at the explicit request. A test of options.sort would refuse tridiagonal whenever
  // --no-sort was absent.
  if (given.sort && tridiagonal) {
    return "--sort needs eigenvalues, which --method tridiagonal does not compute";
  }
  // The default method is accurate, so --no-scale without any --method is refused here too.
  if (given.no_scale && options.method.is(torvelin::Method::accurate)) {
    return "--no-scale applies to the routines as they are (--method hybrid, ql, analytic or "
           "tridiagonal); --method accurate always scales by exact powers of two";
  }
  return {};
}

}  // namespace

const char* routine_name(const Options& options)
{
  // Has to come first: in this mode method.method means nothing and holds the default or the value
  // of an earlier --method.
  if (options.method.tridiagonal) {
    return tridiagonal_routine;
  }
  // The entry is used without a null test, here and in method_name, so each torvelin::Method needs
  // a row in the table.
  const torvelin::MethodEntry* entry =
      torvelin::find_method(options.method.method);
  // A null routine marks a method reached through the layer's own functions. Which of the two is
  // named depends on values_only, so the options must come from a finished parse.
  if (entry->routine != nullptr) {
    return entry->routine;
  }
  return options.values_only ? "torvelin::eigvalsh" : "torvelin::eigh";
}

const char* method_name(const ToolMethod& method)
{
  return method.tridiagonal ? tridiagonal_name
                            : torvelin::find_method(method.method)->name;
}

// When options that set the same thing are repeated, the later one wins, except that --upper with
// --binary is refused. --values, --check, --strict and --no-scale have no opposite and stay on.
// --help and --version set a flag without ending the parse, so --help --bogus returns with both
// help and error set.
ParsedOptions parse_options(int argc, const char* const argv[])
{
  ParsedOptions parsed;
  Options& options = parsed.options;
  Given given;
  bool only_files = false;

  for (int i = 1; i < argc; i++) {
    const std::string_view argument = argv[i];
    // A lone "-" is a file name (standard input). So is an empty argument: substr(0, 1) of an
    // empty view is empty, which differs from "-", and does not throw.
    if (only_files || argument == "-" || argument.substr(0, 1) != "-") {
      options.files.emplace_back(argument);
      continue;
    }
    // The first "--" is dropped and makes the rest file names, so that a file called --values can
    // be given. A second "--" is itself taken as a file name.
    if (argument == "--") {
      only_files = true;
      continue;
    }
    // --name=value or --name value for the options that take a value.
    std::string_view name = argument;
    std::string_view value;
    bool has_value = false;
    // Splits at the first '=', so a value may contain more of them. In --format= the value is
    // present but empty: it does not take the next argument and is refused as a bad value.
    const auto equals = argument.find('=');
    if (equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_value = true;
    }
    const bool takes_value =
        name == "--method" || name == "--format" || name == "--phase";
    // The next argument is taken whatever it looks like: --format --check reads --check as the
    // format and refuses it. Advancing i keeps the value from being parsed again as an option or a
    // file.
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
      const torvelin::MethodEntry* found = torvelin::find_method(value);
      // Assigned on each --method, not just set, so that --method tridiagonal --method ql ends as
      // ql.
      options.method.tridiagonal = value == tridiagonal_name;
      if (found == nullptr && !options.method.tridiagonal) {
        parsed.error = bad_value(name, value, method_names().c_str());
        return parsed;
      }
      // For tridiagonal found may be null, and method.method then keeps its former value, which is
      // why its readers test the tridiagonal flag first.
      if (found != nullptr) {
        options.method.method = found->method;
      }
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
    } else if (name == "--phase") {
      if (value != "routine" && value != "canonical") {
        parsed.error = bad_value(name, value, "routine or canonical");
        return parsed;
      }
      // Also turns the setting off, so --canonical-phase --phase routine ends as routine.
      options.canonical_phase = value == "canonical";
    } else if (name == "--canonical-phase") {
      options.canonical_phase = true;
    } else if (name == "--upper") {
      given.upper = true;
      options.layout = InputLayout::upper_text;
    } else if (name == "--binary") {
      given.binary = true;
      options.layout = InputLayout::binary;
    } else if (name == "--values") {
      given.values = true;
    } else if (name == "--sort") {
      given.sort = true;
      options.sort = true;
    } else if (name == "--no-sort") {
      given.sort = false;
      options.sort = false;
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--strict") {
      options.strict = true;
    } else if (name == "--no-scale") {
      given.no_scale = true;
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
  // A method that eigh does not accept (analytic) gives eigenvalues only.
  options.values_only = given.values
                        || (!options.method.tridiagonal
                            && !torvelin::eigh_accepts(options.method.method));
  // Runs last because it needs values_only and the final method. An empty result leaves error
  // empty, which marks the command line as valid.
  parsed.error = conflict(options, given);
  return parsed;
}

}  // namespace torvelin_tool
