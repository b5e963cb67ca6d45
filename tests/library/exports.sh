#!/bin/sh
# The library exports the 112 entry points, undecorated, and nothing else. Arguments: the library, the list.
set -eu

case $1 in
*.dll) exported=$(i686-w64-mingw32-objdump -p "$1" | sed -n '/^\[Ordinal\/Name Pointer\]/,/^$/s/^.*\[ *[0-9]*\] //p') ;;
*) exported=$(nm -D --defined-only --format=just-symbols "$1") ;;
esac

listed=$(grep '^cl' "$2" | sort)
[ "$(echo "$listed" | wc -l)" -eq 112 ]
[ "$(echo "$exported" | sort)" = "$listed" ] || { printf '%s\n%s\n' "$exported" "$listed" | sort | uniq -u; exit 1; }
