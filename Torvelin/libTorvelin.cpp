// libTorvelin: the registration of the library with ROOT's interpreter (the
// unit is named after the module, as ROOT's dictionary sources are; it
// holds no numerical code).
//
// When the library is loaded into a ROOT process, the static initializer
// of this unit registers it as the module "libTorvelin": the names of the
// four public headers, where to find them, and a payload that includes
// them, which the interpreter parses on demand so that interpreted code can
// call the routines.  Built against ROOT's core library or against the
// project's stand-in for it (root_standin/), which has the same symbols.
//
// Load order: TVersionCheck.h defines the file-local
// ROOT::Internal::gVersionCheck, constructed with ROOT_VERSION_CODE; being
// defined above registrationAtLoad, it is constructed first.
#include "TROOT.h"
#include "TVersionCheck.h"

#ifndef TORVELIN_HEADER_DIRECTORY
#error \
    "TORVELIN_HEADER_DIRECTORY must be the absolute directory of the public headers, ending in /"
#endif

namespace {

bool isInitialized = false;

const char* headers[] = {"zheevh3.h", "zhetrd3.h", "zheevq3.h", "zheevc3.h",
                         nullptr};
const char* includePaths[] = {"/usr/local/include/", TORVELIN_HEADER_DIRECTORY,
                              nullptr};
const char* classesHeaders[] = {nullptr};

const char forwardDeclarationPayload[] =
    "\n"
    "#line 1 \"libTorvelin dictionary forward declarations' payload\"\n"
    "#pragma clang diagnostic ignored \"-Wkeyword-compat\"\n"
    "#pragma clang diagnostic ignored \"-Wignored-attributes\"\n"
    "#pragma clang diagnostic ignored \"-Wreturn-type-c-linkage\"\n"
    "extern int __Cling_AutoLoading_Map;\n";

const char payload[] =
    "\n"
    "#line 1 \"libTorvelin dictionary payload\"\n"
    "\n"
    "\n"
    "#define _BACKWARD_BACKWARD_WARNING_H\n"
    "// Inline headers\n"
    "#include \"zheevh3.h\"\n"
    "#include \"zhetrd3.h\"\n"
    "#include \"zheevq3.h\"\n"
    "#include \"zheevc3.h\"\n"
    "\n"
    "#undef  _BACKWARD_BACKWARD_WARNING_H\n";

// Registers once.  If RegisterModule throws, the flag stays clear and the
// exception goes to the caller, so that a later call can register.
void TriggerDictionaryInitialization_libTorvelin_Impl()
{
  if (isInitialized)
    return;
  TROOT::FwdDeclArgsToKeepCollection_t forwardDeclarationArgumentsToKeep;
  TROOT::RegisterModule(
      "libTorvelin", headers, includePaths, payload, forwardDeclarationPayload,
      TriggerDictionaryInitialization_libTorvelin_Impl,
      forwardDeclarationArgumentsToKeep, classesHeaders, false);
  isInitialized = true;
}

struct RegistrationAtLoad {
  RegistrationAtLoad() { TriggerDictionaryInitialization_libTorvelin_Impl(); }
} registrationAtLoad;

}  // namespace

__attribute__((visibility("default"))) void
TriggerDictionaryInitialization_libTorvelin()
{
  TriggerDictionaryInitialization_libTorvelin_Impl();
}
