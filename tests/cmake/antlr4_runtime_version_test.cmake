# Runs the runtime version check of cmake/antlr4_runtime.cmake on a table of
# runtimes (a package version, and the Version.h of newer releases) and
# fails when one is taken or refused wrongly, or refused without naming the
# version found and the one the parser is written for.
# Usage: cmake -DHALVANE_SOURCE_DIR=<repo> -DWORK_DIR=<scratch dir> -P <this file>

# Each case: label | package version | Version.h major.minor.patch ("-": none) | taken
set(cases
  "Debian 12's runtime|4.9|-|yes"
  "4.9 written out in full|4.9.0|-|yes"
  "a later patch release|4.9.3|-|no"
  "a release with Version.h|4.10.1|4.10.1|no"
  "headers of another release|4.9|4.13.1|no"
  "no version stated|-|-|no")

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 label)
  list(GET fields 1 package)
  list(GET fields 2 header)
  list(GET fields 3 taken)
  if(package STREQUAL "-")
    set(package "")
  endif()

  set(dir "${WORK_DIR}/case")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/include")
  set(expected_found "${package}")
  if(NOT header STREQUAL "-")
    string(REPLACE "." ";" numbers "${header}")
    list(GET numbers 0 major)
    list(GET numbers 1 minor)
    list(GET numbers 2 patch)
    file(WRITE "${dir}/include/Version.h"
         "#pragma once\n#define ANTLRCPP_VERSION_MAJOR ${major}\n"
         "#define ANTLRCPP_VERSION_MINOR ${minor}\n#define ANTLRCPP_VERSION_PATCH ${patch}\n")
    set(expected_found "${header}")
  endif()
  file(WRITE "${dir}/check.cmake"
       "include(\"${HALVANE_SOURCE_DIR}/cmake/antlr4_runtime.cmake\")\n"
       "halvane_antlr4_runtime_version(found \"${package}\" \"${dir}/include\")\n"
       "halvane_require_antlr4_runtime(\"\${found}\")\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${dir}/check.cmake"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${err}")

  set(problem "")
  if(taken STREQUAL "yes" AND NOT result EQUAL 0)
    set(problem "refused: ${said}")
  elseif(taken STREQUAL "no")
    if(result EQUAL 0)
      set(problem "taken")
    elseif(NOT said MATCHES "written for that release only")
      set(problem "refused without saying why: ${said}")
    elseif(NOT said MATCHES "internals of runtime 4\\.9 ")
      set(problem "the message does not name 4.9: ${said}")
    elseif(expected_found STREQUAL "" AND NOT said MATCHES "found is of unknown version")
      set(problem "the message does not say the version is unknown: ${said}")
    elseif(NOT expected_found STREQUAL "" AND NOT said MATCHES "found is version ${expected_found},")
      set(problem "the message does not name ${expected_found}: ${said}")
    endif()
  endif()
  if(problem STREQUAL "")
    message(STATUS "ok: ${label}")
  else()
    message(SEND_ERROR "${label}: ${problem}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
