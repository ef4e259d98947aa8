# Sourced by the bash scripts of scripts/ and .ci/checks/: where the tree
# is, the one convention for the build directory, the number of build jobs,
# and one parser for the options the scripts have in common.
#
#   . "$(dirname "$0")/lib/common.sh"        # from .ci/checks: ../../scripts/lib/common.sh
#   declare_option --threads threads positive_integer "worker threads"
#   parse_options "$@"
#
# Every script takes --build-dir DIR (default build/ at the top of the
# tree, or the script's own default): the directory it configures and
# builds in.  A relative DIR is taken from the current directory.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$top/build

# Build jobs: every CPU for the scripts, or CMAKE_BUILD_PARALLEL_LEVEL when
# it is set (as CMake itself reads it), for a machine that others share; at
# most four in the CI checks, which share the machine anyway.  The test runs
# take as many (CTEST_PARALLEL_LEVEL, when set, for them alone).
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  if ! [[ "$CMAKE_BUILD_PARALLEL_LEVEL" =~ ^[1-9][0-9]*$ ]]; then
    echo "${0##*/}: CMAKE_BUILD_PARALLEL_LEVEL must be a positive integer," \
      "not '$CMAKE_BUILD_PARALLEL_LEVEL'" >&2
    exit 2
  fi
  all_jobs=$CMAKE_BUILD_PARALLEL_LEVEL
else
  all_jobs=$(nproc)
fi
check_jobs=$(( all_jobs < 4 ? all_jobs : 4 ))
test_jobs=${CTEST_PARALLEL_LEVEL:-$all_jobs}
if ! [[ "$test_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "${0##*/}: CTEST_PARALLEL_LEVEL must be a positive integer," \
    "not '$test_jobs'" >&2
  exit 2
fi

# What each kind of option value must look like, and how to say so.
declare -A value_patterns=(
  [directory]='.+'
  [positive_integer]='^[1-9][0-9]*$'
  [seconds]='^[0-9]*\.?[0-9]+$'
  [cpu]='^[0-9]+$'
  [cpu_list]='^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$'
)
declare -A value_names=(
  [directory]=DIR
  [positive_integer]=N
  [seconds]=SECONDS
  [cpu]=CPU
  [cpu_list]=LIST
)
declare -A value_descriptions=(
  [directory]="a directory"
  [positive_integer]="a positive integer"
  [seconds]="a number of seconds"
  [cpu]="a CPU number"
  [cpu_list]="a list of CPUs as taskset takes it (8-14, 0,2,4)"
)

declare -a option_names=()
declare -A option_variables=() option_kinds=() option_meanings=()

# declare_option NAME VARIABLE KIND MEANING: --NAME VALUE sets VARIABLE,
# whose value when the usage is printed is shown as the default; VALUE must
# be of KIND.
declare_option() {
  option_names+=("$1")
  option_variables[$1]=$2
  option_kinds[$1]=$3
  option_meanings[$1]=$4
}
declare_option --build-dir build directory "the build directory"

usage() {
  local status=${1:-2} out=2
  [ "$status" -eq 0 ] && out=1
  {
    local line="usage: ${0#"$top"/}"
    local name
    for name in "${option_names[@]}"; do
      line+=" [$name ${value_names[${option_kinds[$name]}]}]"
    done
    echo "$line"
    for name in "${option_names[@]}"; do
      local default=${!option_variables[$name]}
      printf '  %-22s %s\n' "$name ${value_names[${option_kinds[$name]}]}" \
        "${option_meanings[$name]}${default:+ (default ${default#"$top"/})}"
    done
  } >&"$out"
  exit "$status"
}

# parse_options "$@": sets the variables of the options given; -h or
# --help prints the usage.  Unknown options, missing or malformed values
# stop the script with status 2.
parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) usage 0 ;;
    esac
    local name=$1
    if [ -z "${option_variables[$name]+set}" ]; then
      echo "${0##*/}: unknown argument $name" >&2
      usage
    fi
    if [ $# -lt 2 ]; then
      echo "${0##*/}: missing value for $name" >&2
      usage
    fi
    local kind=${option_kinds[$name]}
    if ! [[ "$2" =~ ${value_patterns[$kind]} ]]; then
      echo "${0##*/}: $name needs ${value_descriptions[$kind]}" >&2
      exit 2
    fi
    printf -v "${option_variables[$name]}" '%s' "$2"
    shift 2
  done
  build=$(realpath -m "$build")
}
