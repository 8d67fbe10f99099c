# The release of the ANTLR 4 C++ runtime that the parser is built for.
#
# About 2,000 lines of src/sql/parsegen (the simulators, the token buffer, the
# context pool, the parser base and what builds on them) override internals
# of this one release: protected members, the layout of its DFA and
# prediction contexts, the order in which it calls them. Those change between
# releases without notice, so another release would build a parser that
# misbehaves, or fail deep in a template error. Moving to another release
# means reviewing every override against it.
set(HALVANE_ANTLR4_RUNTIME_VERSION 4.9)

# halvane_antlr4_runtime_version(<out> <package version> <include directory>)
# The version of the runtime found: what its headers state (Version.h, which
# releases from 4.10 on install), else its CMake package's version; empty
# when neither says.
function(halvane_antlr4_runtime_version out package_version include_dir)
  set(version "${package_version}")
  if(EXISTS "${include_dir}/Version.h")
    file(STRINGS "${include_dir}/Version.h" lines
         REGEX "^#define ANTLRCPP_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
    set(parts "")
    foreach(part MAJOR MINOR PATCH)
      set(number "")
      foreach(line IN LISTS lines)
        if(line MATCHES "^#define ANTLRCPP_VERSION_${part} +([0-9]+)")
          set(number "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      if(number STREQUAL "")
        set(number "?")
      endif()
      list(APPEND parts "${number}")
    endforeach()
    list(JOIN parts "." version)
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# halvane_require_antlr4_runtime(<version found>)
# Stops the configuration unless the runtime found is the release the
# overrides are written for.
function(halvane_require_antlr4_runtime found)
  if(found STREQUAL "")
    set(found "of unknown version")
  elseif(found MATCHES "^[0-9]+(\\.[0-9]+)*$"
         AND found VERSION_EQUAL HALVANE_ANTLR4_RUNTIME_VERSION)
    return()
  else()
    set(found "version ${found}")
  endif()
  message(FATAL_ERROR
    "The ANTLR 4 C++ runtime found is ${found}, but the parser in src/sql/parsegen overrides "
    "internals of runtime ${HALVANE_ANTLR4_RUNTIME_VERSION} and is written for that release "
    "only. Install libantlr4-runtime-dev ${HALVANE_ANTLR4_RUNTIME_VERSION} "
    "(scripts/install-deps on Debian 12), or set antlr4-runtime_DIR to the CMake package of "
    "a ${HALVANE_ANTLR4_RUNTIME_VERSION} build.")
endfunction()
