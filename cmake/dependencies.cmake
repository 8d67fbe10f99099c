# Every dependency is a Debian package (scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(absl REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

find_package(antlr4-runtime REQUIRED)
find_program(ANTLR4_TOOL antlr4 REQUIRED)
# The headers of the package found (its config names them).
if(ANTLR4_INCLUDE_DIR)
  set(HALVANE_ANTLR4_INCLUDE_DIR ${ANTLR4_INCLUDE_DIR})
else()
  set(HALVANE_ANTLR4_INCLUDE_DIR /usr/include/antlr4-runtime)
endif()
# The parser overrides internals of one runtime release: any other stops the
# build here, with a message, rather than deep in the parser's code.
include(${CMAKE_CURRENT_LIST_DIR}/antlr4_runtime.cmake)
halvane_antlr4_runtime_version(_halvane_antlr4_found "${antlr4-runtime_VERSION}"
                               ${HALVANE_ANTLR4_INCLUDE_DIR})
halvane_require_antlr4_runtime("${_halvane_antlr4_found}")
# The imported runtime target carries no include directory of its own.
if(NOT TARGET halvane_antlr4_runtime)
  add_library(halvane_antlr4_runtime INTERFACE)
  target_link_libraries(halvane_antlr4_runtime INTERFACE antlr4_shared)
  target_include_directories(halvane_antlr4_runtime SYSTEM INTERFACE ${HALVANE_ANTLR4_INCLUDE_DIR})
  # Clang refuses one header of the runtime (a defaulted constructor that
  # leaves const members uninitialised), which nothing here uses: a clang
  # build reads a copy of the umbrella header without it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(_halvane_antlr4_compat ${CMAKE_BINARY_DIR}/antlr4-compat)
    file(READ ${HALVANE_ANTLR4_INCLUDE_DIR}/antlr4-runtime.h _halvane_antlr4_umbrella)
    string(REPLACE "#include \"misc/InterpreterDataReader.h\"" ""
           _halvane_antlr4_umbrella "${_halvane_antlr4_umbrella}")
    # Written anew only when it differs, so that configuring again leaves
    # everything that includes it built.
    file(WRITE ${_halvane_antlr4_compat}/antlr4-runtime.h.new "${_halvane_antlr4_umbrella}")
    file(COPY_FILE ${_halvane_antlr4_compat}/antlr4-runtime.h.new
         ${_halvane_antlr4_compat}/antlr4-runtime.h ONLY_IF_DIFFERENT)
    target_include_directories(halvane_antlr4_runtime SYSTEM BEFORE INTERFACE
                               ${_halvane_antlr4_compat})
  endif()
endif()

if(HALVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
