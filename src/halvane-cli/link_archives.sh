#!/usr/bin/env bash
# Link launcher of the program (RULE_LAUNCH_LINK): runs the link command it is
# given with each shared C++ library that Debian also ships as an archive
# replaced, in its place on the command line, by that archive, and without
# libfmt (fmt_vformat.cc compiles the one function of it the program calls).
# The process then loads no C++ library but the C runtime's and curl's, and
# the program links the C++ runtime statically. The link fails if an archive
# is missing or a shared library would still bring in the C++ runtime: two
# copies of it in one process are not sound.
set -euo pipefail

args=()
output=
take_output=false
for arg in "$@"; do
  if $take_output; then
    output=$arg
    take_output=false
  fi
  case $arg in
    -o) take_output=true ;;
    */libfmt.so*) continue ;;
    */libantlr4-runtime.so* | */libre2.so* | */libutf8proc.so* | */libabsl_*.so*)
      archive=${arg%%.so*}.a
      if [[ ! -f $archive ]]; then
        echo "link_archives.sh: $archive is missing (the -dev package ships it)" >&2
        exit 1
      fi
      arg=$archive
      ;;
  esac
  args+=("$arg")
done

"${args[@]}"
if [[ -n $output ]] && ldd "$output" | grep -q 'libstdc++'; then
  echo "link_archives.sh: $output still loads the shared C++ runtime" >&2
  rm -f "$output"
  exit 1
fi
