// Command-line options of the torvelin tool.
#ifndef TORVELIN_TOOL_OPTIONS_H
#define TORVELIN_TOOL_OPTIONS_H

#include "matrix_reader.h"

#include <string>
#include <vector>

namespace torvelin_tool {

// accurate: torvelin::eigh / eigvalsh with Method::accurate; hybrid, ql,
// analytic: the raw routines through the same functions; tridiagonal:
// torvelin::tridiagonalize.
enum class Method { accurate, hybrid, ql, analytic, tridiagonal };
enum class OutputFormat { text, json, binary };

struct Options {
  InputLayout layout = InputLayout::full_text;
  Method method = Method::accurate;
  OutputFormat format = OutputFormat::text;
  bool values_only = false;  // --values, or --method analytic
  bool sort = true;
  bool canonical_phase = false;
  bool check = false;
  bool strict = false;
  bool scale = true;
  bool help = false;
  bool version = false;
  std::vector<std::string>
      files;  // empty: standard input; "-" is standard input too
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is valid
};

ParsedOptions parse_options(int argc, const char* const argv[]);

// What a method calls, e.g. "zheevh3", or "torvelin::eigh" for accurate.
const char* routine_name(const Options& options);
const char* method_name(Method method);

extern const char usage_text[];
extern const char help_text[];

}  // namespace torvelin_tool

#endif
