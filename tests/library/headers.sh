#!/bin/sh
# Each public header stands alone, in C and in C++, also without GCC's extensions. Argument: the include directory.
set -eu

for compiler in 'gcc -m32 -x c -std=c99 -pedantic' 'g++ -m32 -x c++ -std=c++11 -pedantic' \
    'clang-14 --target=i686-pc-windows-msvc -x c' 'clang-14 --target=i686-pc-windows-msvc -x c++'; do
    for header in "$1"/CL/*.h; do
        $compiler -ffreestanding -Wall -Werror -fsyntax-only -I "$1" -include "$header" - <<'END'
#ifndef __GNUC__
typedef char vectors_can_be_passed_by_value[__alignof(cl_float4) == 4 ? 1 : -1];
#endif
typedef char sizes[sizeof(cl_float3) == 16 && sizeof(cl_long16) == 128 ? 1 : -1];
float last(cl_float16* v) { return v->sf == v->hi.s7 ? CL_INFINITY : CL_NAN; }
END
    done
done
