#!/bin/sh
# The library's dynamic symbol table holds the factory and nothing else of its own: no C++
# symbol (a class's statics, the engine's globals, template instances) can merge with a host's.
set -eu
lib=$1
own=$(readelf --dyn-syms --wide "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $4 != "SECTION" && $4 != "FILE" && NF >= 8 {print $8}' | sed 's/@.*//' | sort -u)
if [ "$own" != "OrvexComCreateObject" ]; then
  echo "unexpected exported symbols of $lib:" >&2
  echo "$own" >&2
  exit 1
fi
if readelf --dyn-syms --wide "$lib" | grep -q ' UNIQUE '; then
  echo "$lib has process-wide unique symbols" >&2
  exit 1
fi
echo "only OrvexComCreateObject is exported"
