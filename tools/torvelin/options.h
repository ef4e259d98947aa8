// Command-line options of the torvelin tool.
#ifndef TORVELIN_TOOL_OPTIONS_H
#define TORVELIN_TOOL_OPTIONS_H

#include "matrix_reader.h"
#include "torvelin_methods.h"

#include <string>
#include <vector>

namespace torvelin_tool {

// What --method names: one of the layer's methods (torvelin::method_table),
// solved by torvelin::eigh, or eigvalsh with --values or for a method that
// eigh does not accept; or the tool's own mode tridiagonal, which runs
// torvelin::tridiagonalize.
struct ToolMethod {
  bool tridiagonal = false;
  torvelin::Method method = torvelin::Method::accurate;  // unless tridiagonal

  // Whether this is the layer's method (not tridiagonal).
  bool is(torvelin::Method layer_method) const
  {
    return !tridiagonal && method == layer_method;
  }
};

enum class OutputFormat { text, json, binary };

struct Options {
  InputLayout layout = InputLayout::full_text;
  ToolMethod method;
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
// The name --method takes.
const char* method_name(const ToolMethod& method);

extern const char usage_text[];
extern const char help_text[];

}  // namespace torvelin_tool

#endif
